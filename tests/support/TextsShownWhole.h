#pragma once

// The check that a window shows its texts whole, for any form's test:
//
//     form.show();
//     EXPECT_TRUE(TextsShownWhole(form, QSize(1024, 768)));
//
// Every visible text of the window is looked at: labels (one line or wrapped), buttons (on the
// lines they wrap to when they carry the property "wrapsCaption"), check
// and radio boxes, group box titles, tab captions, text boxes (all of their text without
// scrolling, read from the top) and grids (captions within their header, cell values within
// their columns, or on the lines they wrap to in a grid that wraps, nothing scrolled sideways; a
// cell whose tool tip holds its whole text may cut it). An eliding label may cut its text when its tool tip
// holds the whole. A widget that its parents cut off counts as cut, and with a screen size the
// window itself must fit on that screen. The failure message names each widget and what is cut.
//
// Show the window (and let it lay out) before the check.

#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

// How grid cells are judged. HintMayCut: as above. Whole: every cell shows its text whole whatever
// its tool tip holds, and a grid that wraps breaks its texts between words only (no word wider
// than its column).
enum class TGridCells { HintMayCut, Whole };

// What is not shown whole, one line per finding; empty when everything is.
QStringList TextsNotShownWhole(const QWidget &window, QSize screen = QSize(), TGridCells cells = TGridCells::HintMayCut);

::testing::AssertionResult TextsShownWhole(const QWidget &window, QSize screen = QSize(),
                                           TGridCells cells = TGridCells::HintMayCut);
