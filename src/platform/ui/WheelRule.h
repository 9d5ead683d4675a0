#pragma once

// The mouse wheel changes a value the trader sends only where he is typing: a value editor (a combo
// box, a spin box, a date or time edit, a slider) takes the wheel only while it has the keyboard
// focus. Otherwise the wheel goes on to what holds the editor (the panel or the grid under the
// pointer scrolls), and it does not hand the editor the focus on its way either (Qt gives the
// focus to a combo box or a spin box the wheel turns over). One application-wide event filter for
// every window of the program, installed once at start; installing it again does nothing. Main
// thread.

class QWidget;

void InstallWheelRule();

// The value editor that AWidget is or is part of (a spin box's text, an editable combo box's
// line), up to its window; nullptr when there is none. Scroll bars are no value editors.
QWidget *ValueEditorOf(QWidget *AWidget);
