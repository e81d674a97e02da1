#pragma once

// Told by a progress panel (BarController) that the user pressed its Stop button or the space bar.
// The panel is its own delegate until another one is set; the default answer does nothing.
class BarControllerDelegate {
public:
    virtual ~BarControllerDelegate() = default;

    virtual void userWantsToStop() {}
};
