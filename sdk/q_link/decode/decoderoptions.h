#pragma once

// The decoder's options text: a JSON object whose first member named
// "pix_fmt" (any case) picks the output format by its text value (any case).

namespace qlink {

// The picture format code for the options (null allowed). Absent or
// unparsable options, a value that is no text or an unknown one give 6.
int pictureFormatFromOptions(const char *options);

} // namespace qlink
