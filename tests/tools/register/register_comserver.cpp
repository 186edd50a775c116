// A COM server stand-in: DllRegisterServer notes itself in the registry,
// HKLM "Software\OrvikInstruments\ComServerTest" "Registered" = "1".

#include "regkey.h"

extern "C" __attribute__((visibility("default"))) long DllRegisterServer()
{
    auto key = RegKey::create(RegRoot::LocalMachine, "Software\\OrvikInstruments\\ComServerTest");
    return key && key->set("Registered", RegValue::fromString(u"1")) ? 0 : long(0x80004005);
}
