#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zelmor {

class BrowserArea;

// The web engine lives in a module of its own, so that the program starts
// without loading it. The module is looked for only beside the program (or in
// the installed layout's library folder), never on a search path.
inline constexpr char browserEngineModuleName[] = "zelmor-web-engine.so";
// The function the module exports: installs its page factory and website
// data eraser on the area, keeping the website data under the folder given.
inline constexpr char browserEngineModuleEntry[] = "zelmorInstallWebEngine";
using BrowserEngineModuleEntry = void (*)(BrowserArea* area, const QString* websiteDataRoot);

// Where the module may be, in order: beside the program, then the installed
// layout's "../lib/zelmor".
QStringList browserEngineModuleCandidates(const QString& programFolder);

// The folder that holds the browser's website data: the app's data folder
// + "/Browser".
QString browserWebsiteDataRoot();

// Where the web engine itself puts a named profile's files until the profile
// is given its folder: the app's data folder + "/QtWebEngine". The engine
// writes each profile's preferences there as it makes the profile, before
// its storage path can be set. Only the browser's profiles are named, so all
// of it is website data, erased with the website data root.
QString browserEngineDefaultStorageRoot();

// Loads the module's libraries ahead of the first page, on a thread of its
// own, without starting the engine: the engine and its profiles still start
// with the first page. Called once the first screen is painted, so that the
// program starts without the libraries and the first tab does not wait for
// them. Calling it again, or after the first page, does nothing.
using BrowserEngineModulePreload = std::function<void()>;

// Gives the area a page factory that loads the module the first time a tab
// needs a page (waiting for a preload under way) and from then on hands every
// page request to the engine's own factory. Until then, erasing website data
// removes its folder and the engine's default storage folder without the
// engine. When the module is missing or fails
// to load, tabs get no page and the module is not tried again. Returns the
// preload of the module's libraries.
BrowserEngineModulePreload installBrowserEngineModule(
    BrowserArea& area, QStringList moduleCandidates, QString websiteDataRoot);

} // namespace zelmor
