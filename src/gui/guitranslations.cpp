/*
 * Splits a locale name into its language part and its full text, then tries up to four translation
 * files built from the two and installs each one that loads. Qt asks the most recently installed
 * translator first, so the order of the list decides whose text wins.
 */
#include "gui/guitranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

// For "de" the language stays empty, so both language-only entries are skipped and "qt_de" and
// "de" are each tried once.
GuiLanguage SplitGuiLanguage(const QString& strLanguageTerritory) {
    const int nUnderscore = strLanguageTerritory.lastIndexOf(QLatin1Char('_'));
    return {nUnderscore < 0 ? QString() : strLanguageTerritory.left(nUnderscore), strLanguageTerritory};
}

GuiTranslators::GuiTranslators(QCoreApplication& app, const GuiLanguage& lang) : app(app) {
    const QString qtDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QString programDir = QStringLiteral(":/translations/");
    const std::array<std::pair<QString, QString>, 4> files{{
        {QStringLiteral("qt_") + lang.language, qtDir},
        {QStringLiteral("qt_") + lang.languageTerritory, qtDir},
        {lang.language, programDir},
        {lang.languageTerritory, programDir},
    }};
    for (size_t i = 0; i < files.size(); ++i) {
        translators[i] = std::make_unique<QTranslator>();
        // An empty language names no file (load would take the folder).
        const bool fNamed = !files[i].first.isEmpty() && files[i].first != QLatin1String("qt_");
        fLoaded[i] = fNamed && translators[i]->load(files[i].first, files[i].second);
        if (fLoaded[i]) app.installTranslator(translators[i].get());
    }
}

GuiTranslators::~GuiTranslators() {
    // The application holds plain pointers, so each is taken out before its owner frees it.
    for (auto it = translators.rbegin(); it != translators.rend(); ++it)
        app.removeTranslator(it->get());
}
