#pragma once

// Net-instance objects for the link's own instances.

namespace qlink {

struct HostObject;
class NetInstance;

// An l_ncm_x object over an instance its caller owns, kept out of the
// registry of named objects; releaseObject frees only the object.
HostObject *wrapNetInstance(const char *name, NetInstance *instance);

} // namespace qlink
