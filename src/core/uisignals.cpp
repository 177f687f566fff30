#include "core/uisignals.h"

CUISignalHub uiSignalHub;

std::string TranslateText(const char* pszMessage) {
    boost::optional<std::string> translated = uiSignalHub.LookupTranslation(pszMessage);
    if (translated) return *translated;
    return pszMessage;
}
