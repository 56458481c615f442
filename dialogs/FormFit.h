#pragma once

#include <QList>

class QTabWidget;
class QWidget;

// Keeps a form readable on a small screen: pages scroll instead of crushing their
// fields, line edits never get narrower than their contents need, and a window
// opens no larger than the screen it is on.
namespace FormFit {

// Puts the contents of every page of tabs into a scroll area of its own: a page
// lower or narrower than its fields then scrolls. The pages keep their names and
// stay the tab widget's pages.
void scrollPages(QTabWidget *tabs);

// Every line edit below root is at least as wide as its size hint, and as its text up
// to twice that.
void keepLineEditsReadable(QWidget *root);

// Makes Tab visit the widgets in the order given, the order they take on screen.
void chainFocus(const QList<QWidget *> &order);

// Shrinks window, if need be, so that it fits the available area of its screen.
void fitIntoScreen(QWidget *window);

} // namespace FormFit
