// The look of a field whose input failed validation; the valid look is the
// empty style sheet.
#pragma once

inline constexpr const char* STYLE_INVALID = "background:#FF8080";
