#pragma once

// The firmware and FPGA update of a camera from a local update file
// (update_file.h): the camera is opened in update mode by the update itself
// and closed at every exit; the caller must not hold it open. Runs on the
// caller's thread, progress callbacks too; every pause on Win::Clock.

#include "baseimpl.h"

namespace orvikcam {

// id: the cleaned camera id; path: a local file. E_INVALIDARG for a file
// that is missing, short, damaged, badly headed or not for this camera.
HRESULT RunUpdate(const char16_t *id, const char16_t *path, BaseImpl::UpdateProgress progress, void *context);

} // namespace orvikcam
