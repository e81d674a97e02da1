/*
 * Supplies empty bodies for the selection messages, so a delegate overrides just those it needs.
 */
#include "app/mainwindow/RectSelectViewDelegate.h"

RectSelectViewDelegate::~RectSelectViewDelegate() = default;

void RectSelectViewDelegate::selectionHasChanged() {}

void RectSelectViewDelegate::selectionDidEnd() {}

void RectSelectViewDelegate::selectionHasCleared() {}
