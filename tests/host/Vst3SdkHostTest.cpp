// A minimal host built on the VST3 SDK's own hosting classes, with no JUCE in it: it loads the
// module, reads the factory, and processes stereo audio through the component directly.

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace Steinberg;

// Category strings compared by exact match against each factory class.
constexpr const char* kAudioModuleClass = "Audio Module Class";
constexpr const char* kControllerClass = "Component Controller Class";
constexpr double kSampleRate = 48000.0;
// Used both as the maximum block in the process setup and as the sample count of every process
// call.
constexpr int32 kBlockSize = 512;

class Vst3SdkHost : public testing::Test
{
protected:
    // The module is loaded once per suite from the bundle path given at build time; the load error
    // is kept so each test can report it. The host application object made here is the context
    // passed to every component and controller.
    static void SetUpTestSuite()
    {
        std::string error;
        module = VST3::Hosting::Module::create (REVOZAR_VST3_BUNDLE, error);
        loadError = error;
        hostApplication = std::make_unique<Vst::HostApplication>();
    }

    static void TearDownTestSuite()
    {
        module.reset();
        hostApplication.reset();
    }

    // SetUpTestSuite cannot fail the suite, so each test fails here with the loader's message when
    // no module was loaded.
    void SetUp() override { ASSERT_NE (module, nullptr) << loadError; }

    // Returns copies of the class infos whose category matches exactly, or an empty list when none
    // do.
    static std::vector<VST3::Hosting::ClassInfo> classesOfCategory (const std::string& category)
    {
        std::vector<VST3::Hosting::ClassInfo> result;
        for (const auto& info : module->getFactory().classInfos())
            if (info.category() == category)
                result.push_back (info);
        return result;
    }

    static inline VST3::Hosting::Module::Ptr module;
    static inline std::string loadError;
    // Not reference counted: the host owns its application object.
    static inline std::unique_ptr<Vst::HostApplication> hostApplication;
};

TEST_F (Vst3SdkHost, FactoryNamesTheVendor)
{
    EXPECT_EQ (module->getFactory().info().vendor(), "Ridezu Vovedid");
}

TEST_F (Vst3SdkHost, OneAudioEffectClassAndOneControllerClass)
{
    const auto effects = classesOfCategory (kAudioModuleClass);
    ASSERT_EQ (effects.size(), 1u);
    const auto& effect = effects.front();
    EXPECT_EQ (effect.name(), "Revozar Plate Reverb");
    EXPECT_EQ (effect.vendor(), "Ridezu Vovedid");
    EXPECT_EQ (effect.version(), "1.3.0");
    // The whole list is compared, so the class must declare exactly this one subcategory.
    EXPECT_EQ (effect.subCategories(), VST3::Hosting::ClassInfo::SubCategories { "Fx" });

    const auto controllers = classesOfCategory (kControllerClass);
    ASSERT_EQ (controllers.size(), 1u);
    EXPECT_EQ (controllers.front().name(), "Revozar Plate Reverb");
}

// The component, initialised and torn down in the order the SDK prescribes.
class Component
{
public:
    // createInstance can return null; processor is set only after initialize succeeds, which is
    // why tests check processor rather than component.
    Component (const VST3::Hosting::PluginFactory& factory, const VST3::UID& classId, FUnknown* context)
        : component (factory.createInstance<Vst::IComponent> (classId))
    {
        if (component != nullptr && component->initialize (context) == kResultOk)
            processor = FUnknownPtr<Vst::IAudioProcessor> (component);
    }

    // Teardown runs activate in reverse: processing off, then deactivate, then terminate.
    // terminate runs whenever a component exists, whether or not it was activated.
    ~Component()
    {
        if (active)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (component != nullptr)
            component->terminate();
    }

    // Order matters: setupProcessing first, then the main buses are enabled, then the component is
    // made active, and processing starts last. If setup is rejected it returns false with active
    // still false, so the destructor only terminates.
    bool activate (double sampleRate, int32 blockSize)
    {
        // The fields are process mode, sample size, maximum block size and sample rate.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        if (processor->setupProcessing (setup) != kResultOk)
            return false;
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        active = component->setActive (true) == kResultOk;
        processor->setProcessing (true);
        return active;
    }

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    // Tells the destructor whether processing must be stopped and the component deactivated.
    bool active = false;
};

TEST_F (Vst3SdkHost, ComponentOffersOneStereoInputAndOneStereoOutput)
{
    Component plugin (module->getFactory(), classesOfCategory (kAudioModuleClass).front().ID(), hostApplication.get());
    ASSERT_NE (plugin.processor, nullptr);

    // Each direction must have exactly one main bus carrying two channels.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        ASSERT_EQ (plugin.component->getBusCount (Vst::kAudio, direction), 1);
        Vst::BusInfo bus {};
        ASSERT_EQ (plugin.component->getBusInfo (Vst::kAudio, direction, 0, bus), kResultOk);
        EXPECT_EQ (bus.channelCount, 2);
        EXPECT_EQ (bus.busType, Vst::kMain);
    }
    // No event input bus, so the component takes no MIDI.
    EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (plugin.processor->canProcessSampleSize (Vst::kSample32), kResultTrue);

    struct Arrangement { Vst::SpeakerArrangement input, output; bool accepted; };
    // setBusArrangements must return kResultTrue for the accepted pairs and anything else for the
    // rejected ones.
    for (auto [input, output, accepted] : { Arrangement { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
                                            Arrangement { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, true },
                                            Arrangement { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false },
                                            Arrangement { Vst::SpeakerArr::k51, Vst::SpeakerArr::kStereo, false } })
    {
        EXPECT_EQ (plugin.processor->setBusArrangements (&input, 1, &output, 1) == kResultTrue, accepted)
            << "input " << input << ", output " << output;
    }
}

TEST_F (Vst3SdkHost, ControllerListsThirtyFourParametersAndBypass)
{
    Component plugin (module->getFactory(), classesOfCategory (kAudioModuleClass).front().ID(), hostApplication.get());
    ASSERT_NE (plugin.processor, nullptr);

    // The controller class is taken from the component, as a host does, then converted to create
    // the instance.
    TUID controllerId {};
    ASSERT_EQ (plugin.component->getControllerClassId (controllerId), kResultOk);
    auto controller = module->getFactory().createInstance<Vst::IEditController> (VST3::UID::fromTUID (controllerId));
    ASSERT_NE (controller, nullptr);
    ASSERT_EQ (controller->initialize (hostApplication.get()), kResultOk);

    // The controller learns of its processor through the connection a host makes.
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (plugin.component);
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint (controller);
    ASSERT_TRUE (componentPoint && controllerPoint);
    // Each side connects to the other; one direction alone would not link both ends.
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    // 35 entries: the 34 module parameters plus the bypass, which is last at index 34 and carries
    // the kIsBypass flag.
    EXPECT_EQ (controller->getParameterCount(), 35);
    Vst::ParameterInfo last {};
    EXPECT_EQ (controller->getParameterInfo (34, last), kResultOk);
    EXPECT_NE (last.flags & Vst::ParameterInfo::kIsBypass, 0);

    // Disconnected in both directions before terminate, undoing the setup in reverse.
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
}

TEST_F (Vst3SdkHost, StereoImpulseComesBackAsAFiniteReverbTail)
{
    Component plugin (module->getFactory(), classesOfCategory (kAudioModuleClass).front().ID(), hostApplication.get());
    ASSERT_NE (plugin.processor, nullptr);

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement stereoOut = Vst::SpeakerArr::kStereo;
    // The arrangement is set before activate, while the component is still inactive, as VST3
    // requires.
    ASSERT_EQ (plugin.processor->setBusArrangements (&stereo, 1, &stereoOut, 1), kResultTrue);
    ASSERT_TRUE (plugin.activate (kSampleRate, kBlockSize));
    EXPECT_GT (plugin.processor->getTailSamples(), 0u);

    // One block per channel, zero-filled; the vectors are never resized, so the pointer arrays
    // stay valid through every process call.
    std::array<std::vector<float>, 2> in, out;
    std::array<float*, 2> inPointers {}, outPointers {};
    for (size_t c = 0; c < 2; ++c)
    {
        in[c].assign ((size_t) kBlockSize, 0.0f);
        out[c].assign ((size_t) kBlockSize, 0.0f);
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }

    // channelBuffers32 matches the kSample32 sample size declared in the setup and in the process
    // data.
    Vst::AudioBusBuffers inputBus {};
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inPointers.data();
    Vst::AudioBusBuffers outputBus {};
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outPointers.data();

    // Value-initialised, so there are no parameter changes, events or process context; only audio
    // is passed.
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = kBlockSize;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    constexpr int kBlocks = 16; // about 0.17 s
    double energy = 0.0;
    int nonFinite = 0;
    for (int block = 0; block < kBlocks; ++block)
    {
        // A unit impulse at the first sample of block 0; later blocks clear that sample, and the
        // rest of the input is never written, so blocks 1 to 15 carry only the tail.
        for (size_t c = 0; c < 2; ++c)
            in[c][0] = block == 0 ? 1.0f : 0.0f;

        ASSERT_EQ (plugin.processor->process (data), kResultOk);

        for (const auto& channel : out)
            for (const float x : channel)
            {
                // Counts non-finite samples and sums squares over both channels and all 16 blocks.
                nonFinite += std::isfinite (x) ? 0 : 1;
                energy += (double) x * x;
            }
    }

    EXPECT_EQ (nonFinite, 0);
    // A very low threshold: the output only needs to be not silent.
    EXPECT_GT (energy, 1.0e-6);
}
} // namespace
