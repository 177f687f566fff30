// What the address fields tell a user about the addresses of the network the
// node runs on: the placeholder naming the letters a key address starts with,
// and an example address for their tool tips.
#pragma once

#include <QString>

namespace GUIUtil {

// "Enter a Quorvelle address (starts with C)", with the letter (or the two
// letters) that key addresses of the active network start with; translated.
QString addressPlaceholder();
// A valid key address of the active network (always the same key).
QString exampleAddress();

} // namespace GUIUtil
