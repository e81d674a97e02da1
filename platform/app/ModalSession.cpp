/*
 * Remembers the panel's modality from before the session; panel must be non-null.
 */
#include "platform/app/ModalSession.h"

ModalSession::ModalSession(QWidget* panel) : m_panel(panel), m_previousModality(panel->windowModality()) {}
