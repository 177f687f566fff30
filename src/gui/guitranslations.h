// The program's translators: Qt's own texts and the program's, each for the
// language alone and for the language with its territory.
#pragma once

#include <QString>
#include <QTranslator>

#include <array>
#include <memory>

class QCoreApplication;

struct GuiLanguage {
    // The text before the last underscore; empty without one ("de" has none).
    QString language;
    // The whole language-territory text ("pt_BR", or "de").
    QString languageTerritory;
};
GuiLanguage SplitGuiLanguage(const QString& strLanguageTerritory);

// Four translators, installed in the order Qt's language, Qt's language and
// territory, the program's language, the program's language and territory,
// so that the last (most specific) wins. One that does not load is skipped.
class GuiTranslators {
public:
    GuiTranslators(QCoreApplication& app, const GuiLanguage& lang);
    ~GuiTranslators();
    GuiTranslators(const GuiTranslators&) = delete;
    GuiTranslators& operator=(const GuiTranslators&) = delete;

    // Which of the four loaded, in installation order.
    std::array<bool, 4> loaded() const { return fLoaded; }

private:
    QCoreApplication& app;
    std::array<std::unique_ptr<QTranslator>, 4> translators;
    std::array<bool, 4> fLoaded{};
};
