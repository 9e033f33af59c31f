#pragma once

// A processor with its editor open, as a host would have it: the editor's children by role,
// the message loop, synthesised mouse and key input through the window's peer, and a record
// of what the host hears (gestures and value changes).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/RevozarPlateAudioProcessorEditor.h"
#include "processor/RevozarPlateAudioProcessor.h"
#include "tests/editor/DisplayServer.h"
#include "tests/support/MessageLoop.h"

namespace revozar::test
{
// The editor's children in the order they were added: slider then label for each of the 20
// controls, then the algorithm box, then the page button.
inline constexpr int controlCount = 20;
inline constexpr int algorithmBoxIndex = 2 * controlCount;
inline constexpr int pageButtonIndex = algorithmBoxIndex + 1;

inline juce::Slider& sliderOf (juce::Component& editor, int control)
{
    return dynamic_cast<juce::Slider&> (*editor.getChildComponent (2 * control));
}

inline juce::Label& labelOf (juce::Component& editor, int control)
{
    return dynamic_cast<juce::Label&> (*editor.getChildComponent (2 * control + 1));
}

inline int controlIndexOf (juce::Component& editor, const juce::String& parameterId)
{
    for (int control = 0; control < controlCount; ++control)
        if (sliderOf (editor, control).getName() == parameterId)
            return control;
    ADD_FAILURE() << "no control for " << parameterId;
    return 0;
}

inline juce::ComboBox& algorithmBoxOf (juce::Component& editor)
{
    return dynamic_cast<juce::ComboBox&> (*editor.getChildComponent (algorithmBoxIndex));
}

inline juce::Button& pageButtonOf (juce::Component& editor)
{
    return dynamic_cast<juce::Button&> (*editor.getChildComponent (pageButtonIndex));
}

// What the host is told, in order.
class HostRecord final : public juce::AudioProcessorListener
{
public:
    enum class Kind
    {
        gestureBegin,
        valueChange,
        gestureEnd
    };

    struct Event
    {
        Kind kind;
        int parameterIndex;
        float value;
    };

    explicit HostRecord (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }
    ~HostRecord() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ Kind::valueChange, index, value });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::gestureBegin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::gestureEnd, index, 0.0f });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The kinds of event seen for one parameter.
    std::vector<Kind> kindsFor (int parameterIndex) const
    {
        std::vector<Kind> kinds;
        for (const auto& event : events)
            if (event.parameterIndex == parameterIndex)
                kinds.push_back (event.kind);
        return kinds;
    }

    std::vector<Event> events;

private:
    juce::AudioProcessor& processor;
};

inline const std::vector<HostRecord::Kind> oneGestureWithOneValue {
    HostRecord::Kind::gestureBegin, HostRecord::Kind::valueChange, HostRecord::Kind::gestureEnd
};

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepareDisplayServer();
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        runPendingMessages();
    }

    void openEditor()
    {
        editor = std::make_unique<RevozarPlateAudioProcessorEditor> (processor, processor.apvts);
    }

    void closeEditor() { editor.reset(); }

    // Puts the editor in a window of its own on the display, painted.
    void showInWindow (int millisecondsToPaint = 200)
    {
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        runMessageLoopFor (millisecondsToPaint);
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

    float plainValue (const char* id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    int parameterIndex (const char* id) { return parameter (id).getParameterIndex(); }

    void setPlainValue (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Mouse input as the window would deliver it. Clicks are spaced in time so that none is
    // taken for the second half of a double-click.
    void mouse (juce::Point<float> inEditor, bool buttonDown)
    {
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                     : juce::ModifierKeys();
        inputTime += 50;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inEditor, mods,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, inputTime);
    }

    void click (juce::Component& target)
    {
        inputTime += 2000;
        const auto centre = editor->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        mouse (centre, true);
        mouse (centre, false);
    }

    void typeKey (const juce::KeyPress& key) { editor->getPeer()->handleKeyPress (key); }

    void typeText (const juce::String& text)
    {
        for (auto character : text)
            typeKey (juce::KeyPress (0, juce::ModifierKeys(), character));
    }

    RevozarPlateAudioProcessor processor;
    std::unique_ptr<RevozarPlateAudioProcessorEditor> editor;
    juce::int64 inputTime = juce::Time::currentTimeMillis();
};
} // namespace revozar::test
