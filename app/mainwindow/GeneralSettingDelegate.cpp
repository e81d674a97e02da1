/*
 * Gives the callbacks empty bodies, so a subclass overrides just those it needs.
 */
#include "app/mainwindow/GeneralSettingDelegate.h"

GeneralSettingDelegate::~GeneralSettingDelegate() = default;

void GeneralSettingDelegate::scanModeChanged(int) {}

void GeneralSettingDelegate::resolutionChanged(int) {}

void GeneralSettingDelegate::scanWindowRectChanged(QRectF&) {}
