/*
 * Declares the window class: twenty sliders with their attachments and labels in three groups, the
 * algorithm box, the page button, and the look-and-feels and flags that setup and layout rely on.
 * The methods reach the control members only through the ControlRow table and
 * componentsInLayoutOrder. A new control therefore needs matching changes to these members,
 * controlTable, componentsInLayoutOrder and the layout table. Members are destroyed in reverse
 * order, so the look-and-feels and attachments, declared after the controls, go first.
 */
#pragma once

#include <array>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/DotKnobLookAndFeel.h"
#include "editor/HorizontalSliderLookAndFeel.h"
#include "editor/LargeKnobLookAndFeel.h"
#include "editor/TransparentButton.h"
#include "editor/WhiteComboLAF.h"

class RevozarPlateAudioProcessor;

// The plug-in's fixed 800 x 400 window: a Front and an Advanced page over full-window skins,
// seventeen knobs, three horizontal sliders, their value labels, the algorithm box and an
// invisible page button. Controls, algorithm and page are all bound to parameters, so a new
// window shows what the last one left.
class RevozarPlateAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    RevozarPlateAudioProcessorEditor (RevozarPlateAudioProcessor& processor,
                                      juce::AudioProcessorValueTreeState& parameterTree);
    ~RevozarPlateAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    struct ControlRow;
    // Twenty rows, one per slider: seventeen rotary and three horizontal.
    static const std::array<ControlRow, 20>& controlTable();

    void initializeControls();
    void setupControl (const ControlRow& row, juce::LookAndFeel& lookAndFeel,
                       juce::Slider::SliderStyle style);
    void installValueLabelCallbacks (const ControlRow& row, juce::Slider& slider, juce::Label& label);

    void setPage (int page);
    void updatePageVisibility();
    void layoutPageButton();
    // 41 = 20 sliders, 20 labels and the algorithm box, in layoutTable order.
    std::array<juce::Component*, 41> componentsInLayoutOrder();

    RevozarPlateAudioProcessor& processorRef;
    // The parameter tree is held by reference and must outlive the window.
    juce::AudioProcessorValueTreeState& apvts;
    // Swapped by setPage for the current page's skin.
    juce::Image backgroundImage;

    juce::Slider focusStrengthSlider, focusRecoverySlider, preDelaySlider, decaySlider,
        diffusionSlider, colorAirSlider, colorWarmthSlider;
    std::unique_ptr<SliderAttachment> focusStrengthAttachment, focusRecoveryAttachment,
        preDelayAttachment, decayAttachment, diffusionAttachment, colorAirAttachment,
        colorWarmthAttachment;
    juce::Label focusStrengthLabel, focusRecoveryLabel, preDelayLabel, decayLabel, diffusionLabel,
        colorAirLabel, colorWarmthLabel;

    juce::Slider inputGainSlider, mixSlider, outputGainSlider;
    std::unique_ptr<SliderAttachment> inputGainAttachment, mixAttachment, outputGainAttachment;
    juce::Label inputGainLabel, mixLabel, outputGainLabel;

    juce::ComboBox algorithmBox;
    std::unique_ptr<ComboBoxAttachment> algorithmAttachment;

    juce::Slider roomSizeSlider, widthSlider, dampingHiFreqSlider, dampingHiMultSlider,
        dampingLoFreqSlider, dampingLoMultSlider, modRateSlider, modDepthSlider, eqHiCutSlider,
        eqLoCutSlider;
    std::unique_ptr<SliderAttachment> roomSizeAttachment, widthAttachment, dampingHiFreqAttachment,
        dampingHiMultAttachment, dampingLoFreqAttachment, dampingLoMultAttachment,
        modRateAttachment, modDepthAttachment, eqHiCutAttachment, eqLoCutAttachment;
    juce::Label roomSizeLabel, widthLabel, dampingHiFreqLabel, dampingHiMultLabel,
        dampingLoFreqLabel, dampingLoMultLabel, modRateLabel, modDepthLabel, eqHiCutLabel,
        eqLoCutLabel;

    // A default font until initializeControls loads the embedded one.
    juce::Font labelFont { juce::FontOptions {} };
    // Each look-and-feel is set on controls declared above it, so it is destroyed before them; the
    // destructor clears those pointers first.
    HorizontalSliderLookAndFeel horizontalSliderLookAndFeel;
    DotKnobLookAndFeel dotKnobLookAndFeel;
    LargeKnobLookAndFeel largeKnobLookAndFeel;
    TransparentButton pageNav { "pageNav" };
    // Calls setPage whenever the page parameter changes.
    std::unique_ptr<juce::ParameterAttachment> pageAttachment;
    int currentPage = 0;
    WhiteComboLAF comboLookAndFeel;
    // Stays false until initializeControls finishes; resized does nothing before then.
    bool controlsInitialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevozarPlateAudioProcessorEditor)
};
