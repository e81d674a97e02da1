/*
 * Passes its constructor arguments straight on to QGroupBox and adds nothing.
 */
#include "app/foundation/MyNSBox.h"

MyNSBox::MyNSBox(QWidget* parent) : QGroupBox(parent) {}

MyNSBox::MyNSBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

MyNSBox::~MyNSBox() = default;
