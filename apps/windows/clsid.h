// The thumbnail handler's class identifier: the DLL answers for it, the installer registers it
// (installer.nsi reads this line).
#pragma once

#define DG2THUMB_CLSID_TEXT L"{8cd10320-0bdf-4100-b18b-f6ae1a4f7e8d}"
