/*
 * Builds the plug-in window from a table of twenty control rows. Each row names a slider,
 * attachment and label by member pointer, along with its parameter, kind, range and texts, and
 * every control is bound to the parameter tree. A 41-entry layout table places and shows the
 * components: componentsInLayoutOrder lines the members up with it, resized sets their bounds and
 * updatePageVisibility shows one page. The page is itself a parameter: the page button flips it,
 * and the page attachment answers with setPage. Each label shows its control's name, switches to
 * the value during a drag and takes typed values.
 */
#include "editor/RevozarPlateAudioProcessorEditor.h"

#include <cmath>
#include <utility>

#include <BinaryData.h>

#include "editor/EditorLayout.h"
#include "editor/TypedValue.h"
#include "editor/ValueLabelLook.h"
#include "processor/ParameterIds.h"
#include "processor/RevozarPlateAudioProcessor.h"

namespace
{
using Editor = RevozarPlateAudioProcessorEditor;

// Decimal places used in drag read-outs, in the prefilled entry and in measuring the widest
// read-out.
constexpr int valueDecimals = 2;
constexpr float labelFontHeight = 18.0f;
constexpr float labelFontKerning = 0.1f;
// Any page number other than 0 picks the second skin and the advanced layout page.
constexpr int frontPage = 0;

// The box's own copy of the "verbAlgo" choices: item and choice meet by position.
const char* const algorithmNames[] {
    "Classic Plate S", "Classic Plate M", "Classic Plate L", "Bright Plate S",  "Bright Plate M",
    "Bright Plate L",  "Dark Plate S",    "Dark Plate M",    "Dark Plate L",    "Vintage Plate S",
    "Vintage Plate M", "Vintage Plate L", "Modern Plate S",  "Modern Plate M",  "Modern Plate L",
    "Drum Plate S",    "Drum Plate M",    "Drum Plate L",    "Vocal Plate S",   "Vocal Plate M",
    "Vocal Plate L",   "Guitar Plate S",  "Guitar Plate M",  "Guitar Plate L",  "Lo-Fi Plate S",
    "Lo-Fi Plate M",   "Lo-Fi Plate L",
};
// Items are numbered from 1, so the twenty-seven names get ids 1 to 27, because JUCE keeps id 0 to
// mean no selection.
constexpr int firstAlgorithmItemId = 1;

// ImageCache keeps the decoded image, so flipping pages back and forth does not decode the PNG
// again.
juce::Image skinOf (int page)
{
    if (page == frontPage)
        return juce::ImageCache::getFromMemory (BinaryData::Revozar_Plate_Skin_Page_1_png,
                                                BinaryData::Revozar_Plate_Skin_Page_1_pngSize);
    return juce::ImageCache::getFromMemory (BinaryData::Revozar_Plate_Skin_Page_2_png,
                                            BinaryData::Revozar_Plate_Skin_Page_2_pngSize);
}

revozar::layout::Page layoutPageOf (int page)
{
    return page == frontPage ? revozar::layout::Page::front : revozar::layout::Page::advanced;
}

enum class ControlKind
{
    knob,
    largeKnob,
    horizontalSlider
};
} // namespace

// Member pointers let one static table serve any editor instance; each use resolves them against
// this with ->*.
struct RevozarPlateAudioProcessorEditor::ControlRow
{
    juce::Slider Editor::*slider;
    std::unique_ptr<SliderAttachment> Editor::*attachment;
    juce::Label Editor::*label;
    const char* parameterId;
    ControlKind kind;
    // The range and step go to setRange, and the same bounds also limit typed entries and size the
    // read-out font.
    double minimum;
    double maximum;
    double step;
    const char* suffix;
    // The name the label shows at rest; applyTypedValue also compares the label text against it to
    // tell a cancelled edit from a committed one.
    const char* labelText;
};

// In set-up order, which is also the order of the window's children and of the look-and-feel
// resets when the window closes.
const std::array<Editor::ControlRow, 20>& Editor::controlTable()
{
    using K = ControlKind;
    namespace id = ParameterIds;
    // Built once on the first call, so the returned reference stays valid for every editor.
    static const std::array<ControlRow, 20> rows { {
        { &Editor::focusStrengthSlider, &Editor::focusStrengthAttachment, &Editor::focusStrengthLabel,
          id::focusStrength, K::knob, 0.0, 100.0, 0.01, " %", "Strength" },
        { &Editor::focusRecoverySlider, &Editor::focusRecoveryAttachment, &Editor::focusRecoveryLabel,
          id::focusRecovery, K::knob, 10.0, 1200.0, 1.0, " ms", "Recovery" },
        { &Editor::preDelaySlider, &Editor::preDelayAttachment, &Editor::preDelayLabel,
          id::preDelay, K::knob, 0.0, 250.0, 0.1, " ms", "PreDelay" },
        { &Editor::decaySlider, &Editor::decayAttachment, &Editor::decayLabel,
          id::decay, K::largeKnob, 0.1, 12.0, 0.01, " s", "Decay" },
        { &Editor::diffusionSlider, &Editor::diffusionAttachment, &Editor::diffusionLabel,
          id::diffusion, K::knob, 0.0, 100.0, 0.01, " %", "Diffuse" },
        { &Editor::colorAirSlider, &Editor::colorAirAttachment, &Editor::colorAirLabel,
          id::colorAir, K::knob, 0.0, 100.0, 0.01, " %", "Air" },
        { &Editor::colorWarmthSlider, &Editor::colorWarmthAttachment, &Editor::colorWarmthLabel,
          id::colorWarmth, K::knob, 0.0, 100.0, 0.01, " %", "Warmth" },
        { &Editor::roomSizeSlider, &Editor::roomSizeAttachment, &Editor::roomSizeLabel,
          id::roomSize, K::knob, 0.0, 100.0, 0.1, " %", "Space Size" },
        { &Editor::widthSlider, &Editor::widthAttachment, &Editor::widthLabel,
          id::width, K::knob, 0.0, 100.0, 0.1, " %", "Space Width" },
        { &Editor::dampingHiFreqSlider, &Editor::dampingHiFreqAttachment, &Editor::dampingHiFreqLabel,
          id::dampingHiFreq, K::knob, 1000.0, 20000.0, 1.0, " Hz", "Freq" },
        { &Editor::dampingHiMultSlider, &Editor::dampingHiMultAttachment, &Editor::dampingHiMultLabel,
          id::dampingHiMult, K::knob, 0.0, 1.0, 0.01, " x", "Mult" },
        { &Editor::dampingLoFreqSlider, &Editor::dampingLoFreqAttachment, &Editor::dampingLoFreqLabel,
          id::dampingLoFreq, K::knob, 20.0, 1000.0, 1.0, " Hz", "Freq" },
        { &Editor::dampingLoMultSlider, &Editor::dampingLoMultAttachment, &Editor::dampingLoMultLabel,
          id::dampingLoMult, K::knob, 0.0, 1.0, 0.01, " x", "Mult" },
        { &Editor::modRateSlider, &Editor::modRateAttachment, &Editor::modRateLabel,
          id::modRate, K::knob, 0.02, 5.0, 0.01, " Hz", "Rate" },
        { &Editor::modDepthSlider, &Editor::modDepthAttachment, &Editor::modDepthLabel,
          id::modDepth, K::knob, 0.0, 100.0, 0.01, " %", "Depth" },
        { &Editor::eqHiCutSlider, &Editor::eqHiCutAttachment, &Editor::eqHiCutLabel,
          id::eqHiCut, K::knob, 1000.0, 20000.0, 1.0, " Hz", "HiCut" },
        { &Editor::eqLoCutSlider, &Editor::eqLoCutAttachment, &Editor::eqLoCutLabel,
          id::eqLoCut, K::knob, 20.0, 1000.0, 1.0, " Hz", "LoCut" },
        { &Editor::inputGainSlider, &Editor::inputGainAttachment, &Editor::inputGainLabel,
          id::inputGain, K::horizontalSlider, -24.0, 24.0, 0.01, " dB", "IN" },
        { &Editor::mixSlider, &Editor::mixAttachment, &Editor::mixLabel,
          id::mix, K::horizontalSlider, 0.0, 100.0, 0.01, " %", "MIX" },
        { &Editor::outputGainSlider, &Editor::outputGainAttachment, &Editor::outputGainLabel,
          id::outputGain, K::horizontalSlider, -24.0, 24.0, 0.01, " dB", "OUT" },
    } };
    return rows;
}

// The controls must exist before setSize, since setSize calls resized, which lays out only once
// controlsInitialised is set.
RevozarPlateAudioProcessorEditor::RevozarPlateAudioProcessorEditor (RevozarPlateAudioProcessor& processor,
                                                                    juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (processor),
      processorRef (processor),
      apvts (parameterTree)
{
    backgroundImage = skinOf (frontPage);
    initializeControls();
    setSize (revozar::layout::windowWidth, revozar::layout::windowHeight);
}

RevozarPlateAudioProcessorEditor::~RevozarPlateAudioProcessorEditor()
{
    // An open algorithm menu draws with the box's look-and-feel, which goes before the box does.
    algorithmBox.hidePopup();

    // The look-and-feel members are declared after the controls and so are destroyed before them.
    // Clearing every control's pointer first leaves none referring to a look-and-feel that is
    // gone. The table also covers the large knob, whose slider was switched to
    // largeKnobLookAndFeel.
    algorithmBox.setLookAndFeel (nullptr);
    for (const auto& row : controlTable())
        (this->*row.slider).setLookAndFeel (nullptr);
}

void RevozarPlateAudioProcessorEditor::initializeControls()
{
    // The resting font for every label, built from the embedded DM Sans Regular data. setupControl
    // copies it into each label, so it must be ready before the loop below.
    labelFont = juce::Font (juce::FontOptions (juce::Typeface::createSystemTypefaceFor (
        BinaryData::DMSansRegular_ttf, (size_t) BinaryData::DMSansRegular_ttfSize)));
    labelFont.setHeight (labelFontHeight);
    labelFont.setExtraKerningFactor (labelFontKerning);

    const auto setupRotaryControl = [this] (const ControlRow& row)
    { setupControl (row, dotKnobLookAndFeel, juce::Slider::RotaryVerticalDrag); };
    const auto setupLinearControl = [this] (const ControlRow& row)
    { setupControl (row, horizontalSliderLookAndFeel, juce::Slider::LinearHorizontal); };

    for (const auto& row : controlTable())
    {
        // Horizontal rows get the linear setup. Knob and large-knob rows both get the rotary
        // setup, and the large knob then swaps in its own look-and-feel.
        if (row.kind == ControlKind::horizontalSlider)
        {
            setupLinearControl (row);
            continue;
        }
        setupRotaryControl (row);
        if (row.kind == ControlKind::largeKnob)
            (this->*row.slider).setLookAndFeel (&largeKnobLookAndFeel);
    }

    algorithmBox.addItemList (juce::StringArray (algorithmNames, (int) std::size (algorithmNames)),
                              firstAlgorithmItemId);
    algorithmBox.setJustificationType (juce::Justification::centred);
    // No notification is sent while filling the box; the attachment made below then selects the
    // parameter's current choice.
    algorithmBox.setSelectedId (firstAlgorithmItemId, juce::dontSendNotification);
    algorithmBox.setLookAndFeel (&comboLookAndFeel);
    addAndMakeVisible (algorithmBox);
    algorithmAttachment = std::make_unique<ComboBoxAttachment> (apvts, ParameterIds::verbAlgo, algorithmBox);

    addAndMakeVisible (pageNav);
    pageNav.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Kept above its siblings, so the invisible button still catches clicks where it overlaps
    // other controls.
    pageNav.setAlwaysOnTop (true);

    auto& pageParameter = *apvts.getParameter (ParameterIds::pageNum);
    // ParameterAttachment passes the unnormalised value and the cast truncates, so 1.0 selects
    // page 1 and 0.0 the front page.
    const auto onPageParameterChanged = [this] (float newValue) { setPage ((int) newValue); };
    pageAttachment = std::make_unique<juce::ParameterAttachment> (pageParameter, onPageParameterChanged, nullptr);

    // getValue gives the normalised value and the cast truncates, so anything below 1.0 starts on
    // the front page. setPage then sets the skin, the button place and visibility.
    currentPage = (int) pageParameter.getValue();
    setPage (currentPage);

    // Flips the page parameter between 0 and 1 inside one change gesture; the window follows
    // through pageAttachment calling setPage. Example: a normalised value of 1.0 rounds to 1, 1 ^
    // 1 gives 0, and convertTo0to1 (0) is sent to the host.
    pageNav.onClick = [&pageParameter] // togglePageParameter
    {
        const auto shownPage = (int) std::roundf (pageParameter.getValue());
        pageParameter.beginChangeGesture();
        const auto otherPage = shownPage ^ 1;
        pageParameter.setValueNotifyingHost (pageParameter.convertTo0to1 ((float) otherPage));
        pageParameter.endChangeGesture();
    };

    // Set last, so a resized call that arrives before this point leaves the bounds alone.
    controlsInitialised = true;
}

void RevozarPlateAudioProcessorEditor::setupControl (const ControlRow& row, juce::LookAndFeel& lookAndFeel,
                                                     juce::Slider::SliderStyle style)
{
    auto& slider = this->*row.slider;
    auto& label = this->*row.label;

    slider.setLookAndFeel (&lookAndFeel);
    slider.setSliderStyle (style);
    // No built-in text box: the control's label does the read-out and the entry instead.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (row.minimum, row.maximum, row.step);
    slider.setName (row.parameterId);
    slider.setTextValueSuffix (row.suffix);
    slider.setPopupDisplayEnabled (false, false, nullptr);
    addAndMakeVisible (slider);

    label.setFont (labelFont);
    revozar::valuelabel::fitTextToLabel (label);
    label.setJustificationType (juce::Justification::centred);
    // Editing starts on a single or a double click. Losing focus commits the text rather than
    // discarding it, so the typed value is applied either way.
    label.setEditable (true, true, false);
    label.setText (row.labelText, juce::dontSendNotification);
    addAndMakeVisible (label);

    installValueLabelCallbacks (row, slider, label);

    // Made last, once slider and label are set up; from here on, slider and parameter follow each
    // other.
    this->*row.attachment = std::make_unique<SliderAttachment> (apvts, row.parameterId, slider);
}

void RevozarPlateAudioProcessorEditor::installValueLabelCallbacks (const ControlRow& row, juce::Slider& slider,
                                                                   juce::Label& label)
{
    using namespace revozar::typedvalue;
    // Row fields are copied into Strings once here, so each lambda owns its own copy. Slider,
    // label and this are captured by reference, as all three are editor members.
    const juce::String suffix (row.suffix);
    const juce::String name (row.labelText);
    const juce::String parameterId (row.parameterId);
    const auto minimum = row.minimum;
    const auto maximum = row.maximum;
    const auto decimals = valueDecimals;

    // Every read-out of a control, and its entry, in one font that fits the widest of them, so
    // the size holds still while the user drags.
    const auto widest = revozar::valuelabel::widestReadOut (labelFont, valueText (minimum, decimals, suffix),
                                                            valueText (maximum, decimals, suffix));
    const auto readOutFont = [this, widest, &label]
    { return revozar::valuelabel::readOutFont (labelFont, widest, label); };

    slider.onValueChange = [suffix, decimals, readOutFont, &slider, &label] // showValueWhileDragging
    {
        // Only the user's own drag is read out; automation, algorithms and typed values are not.
        if (! slider.isMouseButtonDown (false))
            return;
        // The read-out font is recomputed on every change from labelFont, the widest text and the
        // label.
        label.setFont (readOutFont());
        label.setText (valueText (slider.getValue(), decimals, suffix), juce::dontSendNotification);
    };

    // Undoes what showValueWhileDragging set: the resting font and the control's name.
    slider.onDragEnd = [name, &label, this] // restoreNameAfterDrag
    {
        label.setFont (labelFont);
        label.setText (name, juce::dontSendNotification);
    };

    label.onEditorShow = [suffix, decimals, readOutFont, &label, &slider] // prefillValueEditor
    {
        // getCurrentTextEditor gives null when no editor is open; then nothing is styled or filled
        // in.
        auto* textEditor = label.getCurrentTextEditor();
        if (textEditor == nullptr)
            return;
        revozar::valuelabel::styleEntry (*textEditor, label, readOutFont());
        textEditor->setText (valueText (slider.getValue(), decimals, suffix), false);
        // The whole prefill is selected, so typing replaces it.
        textEditor->selectAll();
    };

    label.onEditorHide = [parameterId, name, minimum, maximum, &label, &slider, this] // applyTypedValue
    {
        // A committed entry has been copied into the label by now. Still showing the name means
        // the edit was cancelled (Escape, or the text was reset while editing): nothing to apply.
        const auto entry = label.getText();
        if (entry == name)
            return;

        // An entry that parseEntry cannot read applies nothing, but the name is still restored
        // below.
        if (const auto typed = parseEntry (entry))
        {
            // The typed number goes through limitToRange with the row's bounds before it reaches
            // the parameter.
            const auto value = limitToRange (*typed, minimum, maximum);
            // An id the tree does not know moves only the slider.
            if (auto* parameter = apvts.getParameter (parameterId))
            {
                parameter->beginChangeGesture();
                // setValueNotifyingHost takes a 0..1 value, hence convertTo0to1; the gesture
                // brackets this single change for the host.
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                parameter->endChangeGesture();
            }
            // Setting the slider directly shows the value at once, and dontSendNotification keeps
            // its callbacks quiet.
            slider.setValue (value, juce::dontSendNotification);
        }

        // restoreNameAfterEdit: may run after the window and its labels are gone.
        juce::MessageManager::callAsync ([safeLabel = juce::Component::SafePointer<juce::Label> (&label), name]
        {
            if (safeLabel != nullptr)
                safeLabel->setText (name, juce::dontSendNotification);
        });
    };
}

void RevozarPlateAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Black shows wherever the skin is missing or fails to load; the skin is stretched over the
    // whole window.
    g.fillAll (juce::Colours::black);
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

void RevozarPlateAudioProcessorEditor::resized()
{
    // Calls made before initializeControls has finished change nothing.
    if (! controlsInitialised)
        return;

    const auto components = componentsInLayoutOrder();
    // Component i gets row i's design rectangle in window pixels, which holds only because
    // componentsInLayoutOrder returns them in table order.
    for (size_t i = 0; i < components.size(); ++i)
        components[i]->setBounds (revozar::layout::toWindowPixels (revozar::layout::layoutTable[i].design));

    // The page button is not in the layout table; its place depends on the current page.
    layoutPageButton();
}

void RevozarPlateAudioProcessorEditor::setPage (int page)
{
    // Reached from initializeControls and, for every later page change, from pageAttachment.
    // Button, visibility and skin all follow currentPage, so it is set first.
    currentPage = page;
    layoutPageButton();
    updatePageVisibility();
    backgroundImage = skinOf (page);
    repaint();
}

void RevozarPlateAudioProcessorEditor::updatePageVisibility()
{
    const auto shownPage = layoutPageOf (currentPage);
    const auto components = componentsInLayoutOrder();
    // Each laid-out component is shown only on its entry's page. The page button is not in the
    // table and is never hidden here, so it stays visible on both pages.
    for (size_t i = 0; i < components.size(); ++i)
        components[i]->setVisible (revozar::layout::layoutTable[i].page == shownPage);
}

void RevozarPlateAudioProcessorEditor::layoutPageButton()
{
    pageNav.setBounds (revozar::layout::pageButtonBounds (layoutPageOf (currentPage)));
}

std::array<juce::Component*, 41> RevozarPlateAudioProcessorEditor::componentsInLayoutOrder()
{
    using revozar::layout::entryFor;
    using revozar::layout::layoutTable;
    static_assert (layoutTable.size() == 41);

    // Each member beside its row, found by name while compiling.
    const std::pair<const revozar::layout::LayoutEntry&, juce::Component&> members[] {
        { entryFor ("focusStrengthSlider"), focusStrengthSlider },
        { entryFor ("focusRecoverySlider"), focusRecoverySlider },
        { entryFor ("preDelaySlider"), preDelaySlider },
        { entryFor ("decaySlider"), decaySlider },
        { entryFor ("diffusionSlider"), diffusionSlider },
        { entryFor ("colorAirSlider"), colorAirSlider },
        { entryFor ("colorWarmthSlider"), colorWarmthSlider },
        { entryFor ("focusStrengthLabel"), focusStrengthLabel },
        { entryFor ("focusRecoveryLabel"), focusRecoveryLabel },
        { entryFor ("preDelayLabel"), preDelayLabel },
        { entryFor ("decayLabel"), decayLabel },
        { entryFor ("diffusionLabel"), diffusionLabel },
        { entryFor ("colorAirLabel"), colorAirLabel },
        { entryFor ("colorWarmthLabel"), colorWarmthLabel },
        { entryFor ("inputGainSlider"), inputGainSlider },
        { entryFor ("mixSlider"), mixSlider },
        { entryFor ("outputGainSlider"), outputGainSlider },
        { entryFor ("inputGainLabel"), inputGainLabel },
        { entryFor ("mixLabel"), mixLabel },
        { entryFor ("outputGainLabel"), outputGainLabel },
        { entryFor ("algorithmBox"), algorithmBox },
        { entryFor ("roomSizeSlider"), roomSizeSlider },
        { entryFor ("widthSlider"), widthSlider },
        { entryFor ("dampingHiFreqSlider"), dampingHiFreqSlider },
        { entryFor ("dampingHiMultSlider"), dampingHiMultSlider },
        { entryFor ("dampingLoFreqSlider"), dampingLoFreqSlider },
        { entryFor ("dampingLoMultSlider"), dampingLoMultSlider },
        { entryFor ("modRateSlider"), modRateSlider },
        { entryFor ("modDepthSlider"), modDepthSlider },
        { entryFor ("eqHiCutSlider"), eqHiCutSlider },
        { entryFor ("eqLoCutSlider"), eqLoCutSlider },
        { entryFor ("roomSizeLabel"), roomSizeLabel },
        { entryFor ("widthLabel"), widthLabel },
        { entryFor ("dampingHiFreqLabel"), dampingHiFreqLabel },
        { entryFor ("dampingHiMultLabel"), dampingHiMultLabel },
        { entryFor ("dampingLoFreqLabel"), dampingLoFreqLabel },
        { entryFor ("dampingLoMultLabel"), dampingLoMultLabel },
        { entryFor ("modRateLabel"), modRateLabel },
        { entryFor ("modDepthLabel"), modDepthLabel },
        { entryFor ("eqHiCutLabel"), eqHiCutLabel },
        { entryFor ("eqLoCutLabel"), eqLoCutLabel },
    };
    // The two asserts tie the array size, the table size and the number of listed members together
    // at compile time.
    static_assert (sizeof (members) / sizeof (members[0]) == layoutTable.size());

    // Each pointer is stored at its entry's index in layoutTable, so the list above may be in any
    // order. Each name must pick a different entry; two names on one entry would leave another
    // slot null.
    std::array<juce::Component*, 41> inTableOrder {};
    for (const auto& [entry, component] : members)
        inTableOrder[(size_t) (&entry - layoutTable.data())] = &component;
    return inTableOrder;
}
