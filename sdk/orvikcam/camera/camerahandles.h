#pragma once

// Handles as the exports issue them: a camera object's ZIvoduze pointer,
// known from a successful open until close.

#include "baseimpl.h"

namespace orvikcam {

// Opens a camera by id ("%u-%04x" or a WinUSB path, with its start-up mark
// and ';' options): the new object, or null when the id names no model with
// a factory or the device cannot be opened.
BaseImpl *OpenInternal(const char16_t *id);
// The first camera of the EnumV2 list through OpenInternal, its id after the
// start-up mark prefix when that is not 0; null without cameras.
BaseImpl *OpenFirst(char16_t prefix);

void addHandle(BaseImpl *object);
// The object of an issued handle, null for any other pointer.
BaseImpl *findHandle(const void *handle);
// Forgets the handle; the object of an issued one, else null.
BaseImpl *takeHandle(const void *handle);

} // namespace orvikcam
