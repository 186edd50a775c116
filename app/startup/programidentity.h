#pragma once

namespace ORVIK {
namespace GLOBAL {

// Organisation and application names; they also name the registry store.
extern const char kOrganizationName[];
extern const char kOrganizationDomain[];
extern const char kApplicationName[];
extern const char kProgramVersion[];

// Sets the names on the application object (which must exist).
void applyProgramIdentity();

} // namespace GLOBAL
} // namespace ORVIK
