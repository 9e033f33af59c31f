// The editor window: its size, its children, where they sit, how each control is set up and bound,
// the algorithm box, and opening and closing it.

#include <gtest/gtest.h>

#include <typeinfo>

#include "editor/EditorLayout.h"
#include "processor/ParameterIds.h"
#include "tests/editor/EditorHarness.h"

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the heap total comes from this function, which the sanitizer's runtime
// defines; other builds use glibc's mallinfo2 from malloc.h instead.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace
{
using namespace revozar::test;
namespace id = ParameterIds;

// The look-and-feel class that a control is expected to draw with; drawsWith maps each value to
// one dynamic_cast.
enum class Look
{
    dotKnob,
    largeKnob,
    horizontalSlider
};

// One expected control: the slider's name and parameter, its look, its range as doubles, its value
// suffix and its label's text.
struct ControlCase
{
    const char* parameterId;
    Look look;
    double minimum, maximum;
    const char* suffix;
    const char* labelText;
};

// The twenty controls, in the order they are set up and added to the window.
const ControlCase controlCases[] {
    { id::focusStrength, Look::dotKnob, 0, 100, " %", "Strength" },
    { id::focusRecovery, Look::dotKnob, 10, 1200, " ms", "Recovery" },
    { id::preDelay, Look::dotKnob, 0, 250, " ms", "PreDelay" },
    { id::decay, Look::largeKnob, 0.1, 12, " s", "Decay" },
    { id::diffusion, Look::dotKnob, 0, 100, " %", "Diffuse" },
    { id::colorAir, Look::dotKnob, 0, 100, " %", "Air" },
    { id::colorWarmth, Look::dotKnob, 0, 100, " %", "Warmth" },
    { id::roomSize, Look::dotKnob, 0, 100, " %", "Space Size" },
    { id::width, Look::dotKnob, 0, 100, " %", "Space Width" },
    { id::dampingHiFreq, Look::dotKnob, 1000, 20000, " Hz", "Freq" },
    { id::dampingHiMult, Look::dotKnob, 0, 1, " x", "Mult" },
    { id::dampingLoFreq, Look::dotKnob, 20, 1000, " Hz", "Freq" },
    { id::dampingLoMult, Look::dotKnob, 0, 1, " x", "Mult" },
    { id::modRate, Look::dotKnob, 0.02, 5, " Hz", "Rate" },
    { id::modDepth, Look::dotKnob, 0, 100, " %", "Depth" },
    { id::eqHiCut, Look::dotKnob, 1000, 20000, " Hz", "HiCut" },
    { id::eqLoCut, Look::dotKnob, 20, 1000, " Hz", "LoCut" },
    { id::inputGain, Look::horizontalSlider, -24, 24, " dB", "IN" },
    { id::mix, Look::horizontalSlider, 0, 100, " %", "MIX" },
    { id::outputGain, Look::horizontalSlider, -24, 24, " dB", "OUT" },
};

// A dynamic_cast accepts subclasses too, so this is true when the current look-and-feel is the
// class for the look or derives from it.
bool drawsWith (const juce::Component& component, Look look)
{
    auto& lookAndFeel = component.getLookAndFeel();
    switch (look)
    {
        case Look::dotKnob: return dynamic_cast<DotKnobLookAndFeel*> (&lookAndFeel) != nullptr;
        case Look::largeKnob: return dynamic_cast<LargeKnobLookAndFeel*> (&lookAndFeel) != nullptr;
        case Look::horizontalSlider: return dynamic_cast<HorizontalSliderLookAndFeel*> (&lookAndFeel) != nullptr;
    }
    // Reached only when look holds a value outside the three enumerators.
    return false;
}

using EditorWindow = EditorFixture;

TEST_F (EditorWindow, IsAFixed800By400Window)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 400));
    EXPECT_FALSE (editor->isResizable());
}

// Checks the child order that the harness's index helpers rely on: slider and label pairs at 0 to
// 39, the combo box at 40 and the page button at 41, which makes 42 children.
TEST_F (EditorWindow, HasItsFortyTwoChildrenInSetUpOrder)
{
    ASSERT_EQ (editor->getNumChildComponents(), 42);
    for (int control = 0; control < controlCount; ++control)
    {
        auto* slider = dynamic_cast<juce::Slider*> (editor->getChildComponent (2 * control));
        ASSERT_NE (slider, nullptr) << "child " << 2 * control;
        EXPECT_EQ (slider->getName(), controlCases[control].parameterId);
        EXPECT_NE (dynamic_cast<juce::Label*> (editor->getChildComponent (2 * control + 1)), nullptr)
            << "child " << 2 * control + 1;
    }
    EXPECT_NE (dynamic_cast<juce::ComboBox*> (editor->getChildComponent (algorithmBoxIndex)), nullptr);
    // The cast is to TransparentButton rather than Button, so any other kind of button fails here.
    auto* pageButton = dynamic_cast<TransparentButton*> (editor->getChildComponent (pageButtonIndex));
    ASSERT_NE (pageButton, nullptr);
    EXPECT_EQ (pageButton->getName(), "pageNav");
    EXPECT_TRUE (pageButton->isAlwaysOnTop());
    EXPECT_EQ (pageButton->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// The child that a row of the layout table names, found by the window's own naming rules.
juce::Component& componentNamed (juce::Component& editor, std::string_view memberName)
{
    // A string_view need not end in a terminator, so its length is passed explicitly.
    const juce::String name (memberName.data(), memberName.size());
    if (name == "algorithmBox")
        return algorithmBoxOf (editor);
    // A row name is the slider's name plus a suffix: dropping 6 characters from "decaySlider"
    // leaves "decay", and controlIndexOf must find that as a slider's name.
    if (name.endsWith ("Slider"))
        return sliderOf (editor, controlIndexOf (editor, name.dropLastCharacters (6)));
    // Any row that is not the box or a slider is looked up as a label, so a row of a new kind
    // would fail inside controlIndexOf.
    return labelOf (editor, controlIndexOf (editor, name.dropLastCharacters (5)));
}

// Runs without showInWindow, because placement and visibility are already set once the editor is
// constructed, with the front page shown.
TEST_F (EditorWindow, PlacesEveryRowOfTheLayoutAndShowsTheFrontPage)
{
    for (const auto& entry : revozar::layout::layoutTable)
    {
        auto& component = componentNamed (*editor, entry.memberName);
        EXPECT_EQ (component.getBounds(), revozar::layout::toWindowPixels (entry.design)) << entry.memberName;
        EXPECT_EQ (component.isVisible(), entry.page == revozar::layout::Page::front) << entry.memberName;
    }
    // The front page's button is checked against literal pixels rather than pageButtonBounds, so a
    // change to that function shows up here.
    EXPECT_EQ (pageButtonOf (*editor).getBounds(), juce::Rectangle<int> (655, 13, 136, 29));
    EXPECT_TRUE (pageButtonOf (*editor).isVisible());
}

TEST_F (EditorWindow, SetsUpEachControlAsItsRowSays)
{
    for (int control = 0; control < controlCount; ++control)
    {
        const auto& row = controlCases[control];
        SCOPED_TRACE (row.parameterId);
        auto& slider = sliderOf (*editor, control);
        auto& label = labelOf (*editor, control);

        EXPECT_TRUE (drawsWith (slider, row.look));
        EXPECT_EQ (slider.getSliderStyle(), row.look == Look::horizontalSlider ? juce::Slider::LinearHorizontal
                                                                               : juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        // The attachment hands the slider the parameter's own single-precision range.
        EXPECT_FLOAT_EQ ((float) slider.getMinimum(), (float) row.minimum);
        EXPECT_FLOAT_EQ ((float) slider.getMaximum(), (float) row.maximum);
        EXPECT_EQ (slider.getTextValueSuffix(), row.suffix);

        EXPECT_EQ (label.getText(), row.labelText);
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_TRUE (label.isEditableOnSingleClick());
        EXPECT_TRUE (label.isEditableOnDoubleClick());
        EXPECT_FALSE (label.doesLossOfFocusDiscardChanges());
        const auto font = label.getFont();
        EXPECT_EQ (font.getTypefacePtr()->getName(), "DM Sans");
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Regular");
        EXPECT_FLOAT_EQ (font.getHeight(), 18.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.1f);
    }
}

// The slider must follow a value set for the host, and a synchronous slider change must write back
// to the parameter. Both are checked within 0.1% of the range. For decay (0.1 to 12) the host sets
// 3.075 and the slider sets 9.025, with a tolerance of 0.0119.
TEST_F (EditorWindow, EachControlIsBoundToItsParameterBothWays)
{
    for (int control = 0; control < controlCount; ++control)
    {
        const auto& row = controlCases[control];
        SCOPED_TRACE (row.parameterId);
        auto& slider = sliderOf (*editor, control);

        // The quarter point and the three-quarter point differ, so a value left over from the host
        // step cannot pass the user step.
        const auto fromHost = (float) (row.minimum + 0.25 * (row.maximum - row.minimum));
        setPlainValue (row.parameterId, fromHost);
        EXPECT_NEAR (slider.getValue(), fromHost, 1e-3 * (row.maximum - row.minimum));

        const auto fromUser = row.minimum + 0.75 * (row.maximum - row.minimum);
        slider.setValue (fromUser, juce::sendNotificationSync);
        EXPECT_NEAR (plainValue (row.parameterId), fromUser, 1e-3 * (row.maximum - row.minimum));
    }
}

// Four events 50 ms apart at one point form two clicks close enough to count as a double-click;
// click() spaces its clicks 2000 ms apart instead.
TEST_F (EditorWindow, ADoubleClickOnAKnobReturnsItsParameterToItsDefault)
{
    showInWindow();
    setPlainValue (id::decay, 5.0f);
    auto& decay = sliderOf (*editor, controlIndexOf (*editor, id::decay));
    const auto centre = editor->getLocalPoint (&decay, decay.getLocalBounds().getCentre()).toFloat();
    for (const auto down : { true, false, true, false })
        mouse (centre, down);
    // The first check ties the result to the parameter's own default; the next pins that default
    // at 1.5, so a changed default fails only there.
    EXPECT_FLOAT_EQ (plainValue (id::decay), parameter (id::decay).convertFrom0to1 (parameter (id::decay).getDefaultValue()));
    EXPECT_FLOAT_EQ (plainValue (id::decay), 1.5f);
}

TEST_F (EditorWindow, AlgorithmBoxListsTheAlgorithmChoicesInOrder)
{
    auto& box = algorithmBoxOf (*editor);
    EXPECT_TRUE (dynamic_cast<WhiteComboLAF*> (&box.getLookAndFeel()) != nullptr);
    EXPECT_EQ (box.getJustificationType(), juce::Justification (juce::Justification::centred));

    // The items are compared with the choice parameter's own list, one by one. The IDs are offset
    // by one because a ComboBox item ID of 0 means that nothing is selected.
    const auto& choices = dynamic_cast<juce::AudioParameterChoice&> (parameter (id::verbAlgo)).choices;
    ASSERT_EQ (box.getNumItems(), 27);
    ASSERT_EQ (choices.size(), 27);
    for (int item = 0; item < 27; ++item)
    {
        EXPECT_EQ (box.getItemId (item), item + 1);
        EXPECT_EQ (box.getItemText (item), choices[item]);
    }
    EXPECT_EQ (box.getItemText (0), "Classic Plate S");
    EXPECT_EQ (box.getItemText (26), "Lo-Fi Plate L");

    // Plain value 26 is the last choice, which has item ID 27, and the box text follows it.
    setPlainValue (id::verbAlgo, 26.0f);
    EXPECT_EQ (box.getText(), "Lo-Fi Plate L");
}

TEST_F (EditorWindow, ChoosingDrumPlateMSetsItsRowAndTheControlsFollow)
{
    struct Expected
    {
        const char* parameterId;
        float value;
    };
    const Expected drumPlateM[] {
        { id::roomSize, 38.0f },       { id::decay, 1.9f },           { id::diffusion, 88.0f },
        { id::preDelay, 12.0f },       { id::modDepth, 55.0f },       { id::modRate, 0.22f },
        { id::width, 100.0f },         { id::dampingHiMult, 0.6f },   { id::dampingLoMult, 0.8f },
        { id::dampingLoFreq, 80.0f },  { id::dampingHiFreq, 3000.0f }, { id::earlySend, 1.0f },
        { id::earlyLvl, 1.0f },        { id::lateLvl, 1.0f },          { id::inHiCut, 16000.0f },
        { id::inLoCut, 60.0f },        { id::eqHiCut, 14000.0f },      { id::eqLoCut, 60.0f },
    };

    auto& box = algorithmBoxOf (*editor);
    // Item ID 17 is index 16 in the choice list, which is why verbAlgo is expected to read 16.
    const auto item = box.indexOfItemId (17);
    ASSERT_EQ (box.getItemText (item), "Drum Plate M");

    // What the box's menu does with a chosen item: select it with an asynchronous notification.
    box.setSelectedId (17);
    // The notification is asynchronous, so the parameters change only once the pending messages
    // run.
    runPendingMessages();

    EXPECT_EQ (plainValue (id::verbAlgo), 16.0f);
    for (const auto& expected : drumPlateM)
    {
        SCOPED_TRACE (expected.parameterId);
        // The tolerance scales with each parameter's full range: for a span of 1000 to 20000 Hz it
        // is 0.19 Hz.
        const auto tolerance = 1e-5f * (parameter (expected.parameterId).getNormalisableRange().getRange().getLength());
        EXPECT_NEAR (plainValue (expected.parameterId), expected.value, tolerance);
        // Parameters without a slider, such as earlySend, match no slider name and are checked
        // only on the processor side.
        for (int control = 0; control < controlCount; ++control)
            if (sliderOf (*editor, control).getName() == expected.parameterId)
                EXPECT_NEAR (sliderOf (*editor, control).getValue(), expected.value, tolerance);
    }
}

// Each parameter listed must not be the name of any of the twenty sliders.
TEST_F (EditorWindow, ControlsAreOnlyForTheirTwentyParameters)
{
    for (const auto* withoutControl : { id::earlySend, id::earlyLvl, id::lateLvl, id::inHiCut, id::inLoCut,
                                        id::inDamp, id::tankDamp, id::outDamp, id::dcCut, id::spinDiff,
                                        id::spinLim, id::wander })
        for (int control = 0; control < controlCount; ++control)
            EXPECT_NE (sliderOf (*editor, control).getName(), withoutControl);
}

// Bytes the heap has handed out: in glibc, uordblks counts ordinary allocated blocks and hblkhd
// counts mmap-ed ones.
std::size_t heapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

TEST_F (EditorWindow, OpeningAndClosingAHundredTimesLeavesNothingBehind)
{
    // Each round closes the previous editor first, then shows a new one in a window and flips its
    // page. Every round therefore tears down an editor that has a peer and has changed page.
    const auto openAndClose = [this]
    {
        closeEditor();
        openEditor();
        showInWindow (20);
        click (pageButtonOf (*editor));
        runPendingMessages();
    };

    // Caches (decoded skins, glyphs, the display connection) fill over the first rounds.
    for (int i = 0; i < 40; ++i)
        openAndClose();
    // Measured only after 40 warm-up rounds, so growth from the caches filling is not counted
    // against the editor.
    const auto before = heapBytesInUse();

    for (int i = 0; i < 100; ++i)
        openAndClose();
    closeEditor();
    runPendingMessages();

    // What is left of a hundred rounds must be far less than even a quarter of an editor each.
    const auto grown = heapBytesInUse() - std::min (before, heapBytesInUse());
    // The limit is a quarter of the editor object's own size for each of the 100 rounds; sizeof
    // counts only the object itself, not what its members allocate.
    EXPECT_LT (grown, 100 * sizeof (RevozarPlateAudioProcessorEditor) / 4);
}

TEST_F (EditorWindow, ClosesWhileTheAlgorithmMenuIsOpen)
{
    showInWindow();
    auto& box = algorithmBoxOf (*editor);
    box.showPopup();
    // The menu need not be up when showPopup returns, so pending messages run before it is checked
    // as active and modal.
    runPendingMessages();
    ASSERT_TRUE (box.isPopupActive());
    ASSERT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    closeEditor(); // any look-and-feel deleted while the menu still uses it fires an assertion
    // Running the loop after closing lets the menu dismiss itself once its owner is gone.
    runMessageLoopFor (100);
}

TEST_F (EditorWindow, ClosesWhileALabelIsBeingEdited)
{
    showInWindow();
    // Control 3 is decay; its label's text editor is still open when the editor is destroyed.
    labelOf (*editor, 3).showEditor();
    ASSERT_NE (labelOf (*editor, 3).getCurrentTextEditor(), nullptr);
    closeEditor();
    runPendingMessages();
}

TEST_F (EditorWindow, TwoEditorsOfTwoProcessorsWorkApart)
{
    // The second editor is built while the fixture's editor still exists; after that one closes,
    // the second must work alone against its own processor's tree.
    RevozarPlateAudioProcessor otherProcessor;
    auto other = std::make_unique<RevozarPlateAudioProcessorEditor> (otherProcessor, otherProcessor.apvts);
    closeEditor();

    auto& mix = sliderOf (*other, controlIndexOf (*other, id::mix));
    mix.setValue (42.0, juce::sendNotificationSync);
    EXPECT_NEAR (otherProcessor.apvts.getParameter (id::mix)->convertFrom0to1 (
                     otherProcessor.apvts.getParameter (id::mix)->getValue()),
                 42.0f, 1e-3f);
    // After the first editor is gone, the mix slider must still draw with a
    // HorizontalSliderLookAndFeel.
    EXPECT_TRUE (drawsWith (mix, Look::horizontalSlider));
    other.reset();
}
} // namespace
