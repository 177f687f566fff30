// The windows the screenshot program can show, each under a name. A scene file
// adds one with
//
//     SCREENSHOT_SCENE("name") {
//         auto window = std::make_unique<SomeDialog>(...);
//         ...
//         return window;
//     }
//
// where the body builds the window on fixture data and may hand the objects
// the window borrows (models, wallets) to the fixture, which keeps them alive
// until after the window is gone. The build reads the names from the scene
// files and gives every scene its own test, which saves
// screenshots/<name>.png in the build folder.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SceneFixture {
public:
    // Keeps the object alive until after the window is gone; objects go in
    // the reverse order of their hand-over.
    template <typename T> T* Keep(std::unique_ptr<T> object) {
        T* p = object.get();
        vKept.emplace_back(std::move(object));
        return p;
    }
    // Runs once the window is on screen, before the picture is taken: for
    // what only a shown window can do (focus, an open popup).
    void AfterShown(std::function<void()> fn) { vAfterShown.push_back(std::move(fn)); }
    // Shows the windows made afterwards in the compiled-in translation of the
    // locale ("de"), for as long as the fixture lives.
    void UseTranslation(const QString& locale) {
        auto* translator = Keep(std::make_unique<QTranslator>());
        if (translator->load(locale, QStringLiteral(":/translations/")))
            QApplication::installTranslator(translator);
    }

    ~SceneFixture() {
        while (!vKept.empty())
            vKept.pop_back();
    }

    std::vector<std::function<void()>> vAfterShown;

private:
    std::vector<std::shared_ptr<void>> vKept;
};

using SceneMaker = std::function<std::unique_ptr<QWidget>(SceneFixture&)>;

// Every scene by name.
std::map<std::string, SceneMaker>& Scenes();

struct SceneRegistration {
    SceneRegistration(const char* pszName, SceneMaker make) { Scenes().emplace(pszName, std::move(make)); }
};

#define SCREENSHOT_SCENE_JOIN2(a, b) a##b
#define SCREENSHOT_SCENE_JOIN(a, b) SCREENSHOT_SCENE_JOIN2(a, b)
#define SCREENSHOT_SCENE_IMPL(name, fn)                                                                      \
    static std::unique_ptr<QWidget> fn(SceneFixture& fixture);                                               \
    static const SceneRegistration SCREENSHOT_SCENE_JOIN(fn, _registration)(name, fn);                       \
    static std::unique_ptr<QWidget> fn([[maybe_unused]] SceneFixture& fixture)
#define SCREENSHOT_SCENE(name) SCREENSHOT_SCENE_IMPL(name, SCREENSHOT_SCENE_JOIN(MakeScene, __LINE__))
