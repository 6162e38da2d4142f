// The text-entry question of the browser's dialogs ("Add keyword:"): a prompt in, the typed
// text out, empty when cancelled. The setup sheet's text-entry dialog lives in a library that
// builds on this one, so it is installed from there; without one a plain input box asks.
#pragma once

#include <functional>

#include <QString>

class QWidget;

using BrowserTextAsker = std::function<QString(const QString& prompt, QWidget* parent)>;
void SetBrowserTextAsker(BrowserTextAsker asker);
QString AskBrowserText(const QString& prompt, QWidget* parent);
