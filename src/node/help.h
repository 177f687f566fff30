// The catalogue of the node's command-line and configuration-file options, as
// shown by "quorvelled -?" and by the GUI's help box below its own header.
#pragma once

#include <string>

// The whole option text: "Options:", then one row per option (a two-blank
// indent and the option with its argument form in a column 25 characters
// wide, 43 in the TLS section, followed by the description), with the
// block-creation and TLS sections each after an empty line. Section headers
// and descriptions are translated; the text is built anew at each call so it
// follows the current translation. It ends with the newline of its last row.
std::string BuildHelpMessage();
