// Value labels: the read-out while dragging, the value editor, typed entries as one host gesture
// each, and edits that end without a commit.

#include <gtest/gtest.h>

#include "processor/ParameterIds.h"
#include "tests/editor/EditorHarness.h"

namespace
{
using namespace revozar::test;
namespace id = ParameterIds;

class ValueLabels : public EditorFixture
{
protected:
    // Each test runs in a shown window, so clicks and mouse events go through the window's peer.
    void SetUp() override
    {
        EditorFixture::SetUp();
        showInWindow();
    }

    // Both helpers look up the control by parameter ID each time, so they always return the
    // editor's current slider and label.
    juce::Slider& slider (const char* parameterId) { return sliderOf (*editor, controlIndexOf (*editor, parameterId)); }
    juce::Label& label (const char* parameterId) { return labelOf (*editor, controlIndexOf (*editor, parameterId)); }

    // Opens a label's value editor with a click, as the user does.
    void showPageOf (const char* parameterId)
    {
        // A hidden label cannot be clicked. One click on the page button is taken to be enough to
        // bring up the other page.
        if (! label (parameterId).isShowing())
            click (pageButtonOf (*editor));
    }

    juce::TextEditor& openValueEditor (const char* parameterId)
    {
        showPageOf (parameterId);
        click (label (parameterId));
        auto* textEditor = label (parameterId).getCurrentTextEditor();
        // A fatal gtest assert cannot be used in a function that returns a reference, so a missing
        // editor throws and fails the test.
        if (textEditor == nullptr)
            throw std::runtime_error (std::string ("the label did not open its editor: ") + parameterId);
        return *textEditor;
    }

    // Types over the selected read-out and ends the edit with a key, which the text editor
    // acts on through the message loop.
    void enter (const char* parameterId, const juce::String& typed, const juce::KeyPress& finalKey)
    {
        openValueEditor (parameterId);
        // Typing nothing would leave the selected read-out in place, so backspace deletes it to
        // make the entry truly empty.
        if (typed.isEmpty())
            typeKey (juce::KeyPress (juce::KeyPress::backspaceKey));
        typeText (typed);
        // The final key decides the outcome: return commits the entry, escape abandons it.
        typeKey (finalKey);
        runPendingMessages();
    }

    // A click where the window shows only its skin.
    void clickOnTheSkin()
    {
        inputTime += 2000;
        // Window point (20, 390) is taken to show only the skin. A press and a release there count
        // as one click away from the open editor.
        mouse ({ 20.0f, 390.0f }, true);
        mouse ({ 20.0f, 390.0f }, false);
    }

    const juce::KeyPress returnKey { juce::KeyPress::returnKey };
    const juce::KeyPress escapeKey { juce::KeyPress::escapeKey };
};

TEST_F (ValueLabels, ADragReadsOutTheValueThenTheNameReturns)
{
    // The recorder starts before the press, so it sees the whole gesture from its beginning.
    HostRecord host (processor);
    auto& decay = slider (id::decay);
    const auto centre = editor->getLocalPoint (&decay, decay.getLocalBounds().getCentre()).toFloat();

    mouse (centre, true);
    // A press alone keeps the name; the read-out appears only once the knob moves.
    EXPECT_EQ (label (id::decay).getText(), "Decay");
    for (int step = 1; step <= 5; ++step)
    {
        // Each step drags 8 px further up, and the label must show the slider's current value with
        // two decimals and the " s" unit.
        mouse (centre.translated (0.0f, -8.0f * (float) step), true);
        EXPECT_EQ (label (id::decay).getText(), juce::String (decay.getValue(), 2) + " s") << step;
    }
    // Outside the knob the read-out still follows.
    mouse (centre.translated (0.0f, -100.0f), true);
    EXPECT_EQ (label (id::decay).getText(), juce::String (decay.getValue(), 2) + " s");
    // Shows the drag really moved the parameter, so the read-outs above followed a changing value.
    EXPECT_GT (plainValue (id::decay), 1.4f);

    mouse (centre.translated (0.0f, -100.0f), false);
    EXPECT_EQ (label (id::decay).getText(), "Decay");

    // At least a begin, one value and an end. The gesture bounds come first and last, with every
    // value change in between.
    const auto kinds = host.kindsFor (parameterIndex (id::decay));
    ASSERT_GE (kinds.size(), 3u);
    EXPECT_EQ (kinds.front(), HostRecord::Kind::gestureBegin);
    EXPECT_EQ (kinds.back(), HostRecord::Kind::gestureEnd);
}

TEST_F (ValueLabels, AHorizontalSliderReadsOutItsValueToo)
{
    auto& mix = slider (id::mix);
    const auto centre = editor->getLocalPoint (&mix, mix.getLocalBounds().getCentre()).toFloat();
    mouse (centre, true);
    mouse (centre.translated (-20.0f, 0.0f), true);
    EXPECT_EQ (label (id::mix).getText(), juce::String (mix.getValue(), 2) + " %");
    EXPECT_LT (plainValue (id::mix), 100.0f);
    mouse (centre.translated (-20.0f, 0.0f), false);
    EXPECT_EQ (label (id::mix).getText(), "MIX");
}

// The label names are taken first. Host automation, an algorithm choice, a page change and a mouse
// wheel turn must all leave every one of them unchanged.
TEST_F (ValueLabels, ChangesNotMadeByTheUsersDragKeepTheName)
{
    juce::StringArray names;
    for (int control = 0; control < controlCount; ++control)
        names.add (labelOf (*editor, control).getText());

    setPlainValue (id::decay, 5.0f);              // host automation
    algorithmBoxOf (*editor).setSelectedId (20);  // an algorithm
    // Lets updates posted by the algorithm change run before the labels are compared.
    runPendingMessages();
    auto& roomSize = slider (id::roomSize);
    setPlainValue (id::pageNum, 1.0f);
    const auto overRoomSize = editor->getLocalPoint (&roomSize, roomSize.getLocalBounds().getCentre()).toFloat();
    const auto before = roomSize.getValue();
    // The wheel event goes through the peer at room size's centre, so the slider gets it as real
    // input that is not a drag.
    editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, overRoomSize, inputTime += 50,
                                         { 0.0f, 0.5f, false, false, false });
    // Confirms the wheel changed the value, so the unchanged labels are not just the result of
    // nothing happening.
    EXPECT_NE (roomSize.getValue(), before);

    for (int control = 0; control < controlCount; ++control)
        EXPECT_EQ (labelOf (*editor, control).getText(), names[control]);
}

TEST_F (ValueLabels, OpeningALabelShowsTheValueTextWhollySelected)
{
    setPlainValue (id::focusRecovery, 150.0f);
    auto& textEditor = openValueEditor (id::focusRecovery);
    EXPECT_EQ (textEditor.getText(), "150.00 ms");
    // Characters 0 to 9 cover all nine characters of "150.00 ms", so typing replaces the whole
    // read-out.
    EXPECT_EQ (textEditor.getHighlightedRegion(), juce::Range<int> (0, 9));
    // The read-out shows only in the text editor; the label itself keeps its name while the editor
    // is open.
    EXPECT_EQ (label (id::focusRecovery).getText(), "Recovery");
}

struct TypedCase
{
    const char* parameterId;
    const char* typed;
    float value;
};

// What a committed entry sets, limited to the control's range.
const TypedCase typedCases[] {
    { id::decay, "2.5 s", 2.5f },
    { id::decay, "2.5", 2.5f },
    { id::inputGain, "-12 dB", -12.0f },
    { id::decay, "1,5", 12.0f },            // the comma is dropped: 15, limited to 12
    { id::focusRecovery, "1e3", 13.0f },    // the exponent letter is dropped
    { id::decay, "1.2.3", 1.2f },
    { id::mix, "5-3", 5.0f },
    { id::inputGain, "--3", 0.0f },
    { id::decay, "--3", 0.1f },
    { id::mix, "500", 100.0f },
    { id::decay, "1.234", 1.234f },
    { id::dampingHiFreq, "440 Hz", 1000.0f },
    { id::modRate, "+2.75", 2.75f },
};

// The cases include limiting: "--3" reads 0, which stays 0 for input gain but becomes decay's
// minimum of 0.1, and "440 Hz" is raised to 1000.
TEST_F (ValueLabels, ACommittedEntryIsOneGestureWithItsLimitedValue)
{
    for (const auto& c : typedCases)
    {
        SCOPED_TRACE (::testing::Message() << c.parameterId << " \"" << c.typed << '"');
        const auto name = label (c.parameterId).getText();
        // The page is shown before the recorder starts, so any host event from switching pages is
        // not counted.
        showPageOf (c.parameterId);
        HostRecord host (processor);
        enter (c.parameterId, c.typed, returnKey);

        EXPECT_EQ (host.kindsFor (parameterIndex (c.parameterId)), oneGestureWithOneValue);
        // Exactly begin, value and end. No other parameter, such as the page, reaches the host.
        EXPECT_EQ (host.events.size(), 3u) << "nothing else reaches the host";
        EXPECT_NEAR (plainValue (c.parameterId), c.value, 1e-4f);
        EXPECT_NEAR (slider (c.parameterId).getValue(), c.value, 1e-4);
        EXPECT_EQ (label (c.parameterId).getText(), name);
    }
}

TEST_F (ValueLabels, TheCommittedTextShowsUntilThePostedRestoreRuns)
{
    openValueEditor (id::decay);
    typeText ("3 s");
    clickOnTheSkin(); // commits at once, posting the restore
    EXPECT_NEAR (plainValue (id::decay), 3.0f, 1e-5f);
    // Until the restore runs, the label shows the text as typed, not reformatted as "3.00 s".
    EXPECT_EQ (label (id::decay).getText(), "3 s");
    runPendingMessages();
    EXPECT_EQ (label (id::decay).getText(), "Decay");
}

TEST_F (ValueLabels, ConfirmingTheReadOutSetsTheShownTwoDecimalValue)
{
    // Shown as "1.23 s". Confirming that read-out unchanged commits the shown 1.23, not the stored
    // 1.2345.
    setPlainValue (id::decay, 1.2345f);
    HostRecord host (processor);
    openValueEditor (id::decay);
    typeKey (returnKey);
    runPendingMessages();
    EXPECT_EQ (host.kindsFor (parameterIndex (id::decay)), oneGestureWithOneValue);
    EXPECT_NEAR (plainValue (id::decay), 1.23f, 1e-5f);

    // Runs the restore posted by the first commit before the next edit starts.
    runPendingMessages();
    enter (id::decay, "1.234", returnKey);
    // The entry stores 1.234, but the next read-out rounds it to two decimals.
    EXPECT_EQ (openValueEditor (id::decay).getText(), "1.23 s");
}

TEST_F (ValueLabels, AClickElsewhereCommitsTheEntry)
{
    HostRecord host (processor);
    openValueEditor (id::mix);
    typeText ("42");
    clickOnTheSkin();
    EXPECT_EQ (label (id::mix).getCurrentTextEditor(), nullptr);
    EXPECT_EQ (host.kindsFor (parameterIndex (id::mix)), oneGestureWithOneValue);
    EXPECT_NEAR (plainValue (id::mix), 42.0f, 1e-4f);
}

// An edit that ends without a commit reaches the label's hide callback with the name still in
// place; it must not set the minimum ("MIX" holds no digit) or anything else.
TEST_F (ValueLabels, EscapeChangesNothing)
{
    HostRecord host (processor);
    setPlainValue (id::mix, 80.0f);
    // Clears the events from setting up the value, so only the edit's events are counted.
    host.events.clear();

    enter (id::mix, "5", escapeKey);
    EXPECT_EQ (label (id::mix).getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (plainValue (id::mix), 80.0f);
    EXPECT_EQ (slider (id::mix).getValue(), 80.0);
    EXPECT_EQ (label (id::mix).getText(), "MIX");
}

TEST_F (ValueLabels, ResettingTheTextWhileEditingChangesNothingAndLeavesNothingBehind)
{
    HostRecord host (processor);
    openValueEditor (id::outputGain);
    typeText ("9");
    // Setting the text while editing closes the editor without a commit.
    label (id::outputGain).setText ("OUT", juce::dontSendNotification);
    EXPECT_EQ (label (id::outputGain).getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (plainValue (id::outputGain), 0.0f);

    // No restore of the name is on its way to cut into the next drag's read-out.
    auto& out = slider (id::outputGain);
    const auto centre = editor->getLocalPoint (&out, out.getLocalBounds().getCentre()).toFloat();
    // The drag starts after the dismissed edit. If a restore had been posted, running the pending
    // messages would replace the read-out with the name.
    inputTime += 2000;
    mouse (centre, true);
    mouse (centre.translated (20.0f, 0.0f), true);
    const auto readOut = label (id::outputGain).getText();
    EXPECT_TRUE (readOut.endsWith (" dB")) << readOut;
    runPendingMessages();
    EXPECT_EQ (label (id::outputGain).getText(), readOut);
    mouse (centre.translated (20.0f, 0.0f), false);
}

// A committed entry without any digit holds no number: the parameter stays, the name returns.
TEST_F (ValueLabels, AnEntryWithoutADigitChangesNothing)
{
    setPlainValue (id::decay, 4.0f);
    setPlainValue (id::inputGain, 6.0f);
    // Four entries without a digit, across two parameters whose values were set beforehand.
    for (const auto& [parameterId, typed] : { std::pair { id::decay, "" }, std::pair { id::decay, "abc" },
                                              std::pair { id::inputGain, "-" }, std::pair { id::inputGain, "." } })
    {
        SCOPED_TRACE (::testing::Message() << parameterId << " \"" << typed << '"');
        HostRecord host (processor);
        enter (parameterId, typed, returnKey);
        EXPECT_TRUE (host.events.empty());
        // Each edit must bring back the parameter's own name: "Decay" or "IN".
        EXPECT_EQ (label (parameterId).getText(), juce::String (parameterId) == id::decay ? "Decay" : "IN");
    }
    EXPECT_EQ (plainValue (id::decay), 4.0f);
    EXPECT_EQ (plainValue (id::inputGain), 6.0f);
}

// The commit posts a restore, and the window is closed before it runs. The pending restore must
// then touch nothing, and the committed value of 4 stays.
TEST_F (ValueLabels, ARestoreThatOutlivesTheWindowDoesNothing)
{
    openValueEditor (id::decay);
    typeText ("4");
    clickOnTheSkin();
    closeEditor();
    runPendingMessages();
    EXPECT_NEAR (plainValue (id::decay), 4.0f, 1e-5f);
}
} // namespace
