/*
 * Keeps the identity strings in one place and hands three of them to QCoreApplication. A QSettings
 * made without arguments finds its store by these names, so they must be set before the first one.
 */
#include "programidentity.h"

#include <QCoreApplication>

namespace ORVIK {
namespace GLOBAL {

const char kOrganizationName[] = "Veltaro";
const char kOrganizationDomain[] = "veltaro.com";
const char kApplicationName[] = "Tessaview Desk";
const char kProgramVersion[] = "3.2.1";

void applyProgramIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganizationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

} // namespace GLOBAL
} // namespace ORVIK
