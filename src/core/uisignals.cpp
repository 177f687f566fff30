/*
 * Defines the shared hub and the translation lookup that goes through it.
 */
#include "core/uisignals.h"

CUISignalHub uiSignalHub;

std::string TranslateText(CTranslatableText text) {
    boost::optional<std::string> translated = uiSignalHub.LookupTranslation(text.c_str());
    if (translated) return *translated;
    return text.c_str();
}
