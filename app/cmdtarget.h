#pragma once

struct SCmdState;

// One stop of the command route (view, document, child frame, main frame, application). A target that has a
// handler for the id answers true; the route stops at the first one that does.
class CCmdTarget
{
public:
    virtual ~CCmdTarget() = default;
    // Runs the command; false when this target has no handler for it.
    virtual bool OnCmdMsg(int id) = 0;
    // Fills the enabled/checked state; false when this target has no handler for the id (a target with a
    // handler but no update query leaves the state enabled and answers true).
    virtual bool OnUpdateCmdUI(int id, SCmdState& state) = 0;
};

// A view that takes the main frame's messages: 8004 (an engine notification) and the joystick's 8005 to
// 8009. The answer is the message's result.
class CFrameMessageTarget
{
public:
    virtual ~CFrameMessageTarget() = default;
    virtual int OnFrameMessage(int message) = 0;
};

// A view with keys of its own: the main frame offers it every key of its frame before the shortcuts.
class CKeyTarget
{
public:
    virtual ~CKeyTarget() = default;
    // True when the view took the key (a Qt key code with Qt keyboard modifiers).
    virtual bool PreTranslateViewKey(int key, int modifiers) = 0;
    // True when the key belongs to the widget that has the focus (an editor the user types in): neither the
    // view's keys nor the frame's shortcuts take it.
    virtual bool KeepsKey(int key, int modifiers) const
    {
        (void)key;
        (void)modifiers;
        return false;
    }
};
