#include "camera/capture/QmfSequence.h"

#include "camera/capture/QmfSteps.h"

namespace {

// A step's kinds.
enum EStepType : std::uint8_t {
    kStepTest = 0,
    kStepFile = 1,
    kStepSetFlag = 2,
    kStepClearFlag = 3,
    kStepTestFlag = 4,
    kStepActivate = 5,
    kStepTestMode = 6,
    kStepReset = 7,
    kStepDelay = 8,
};

std::uint64_t StepAt(const SQmfRun& run, unsigned index) {
    return std::uint64_t{run.header.sequenceTable} + 2 + std::uint64_t{index} * kQmfStepSize;
}

// The flag steps, the same in both sequences.
EQmfOutcome FlagStep(SQmfRun& run, std::uint8_t type, std::uint8_t flag) {
    if (type == kStepSetFlag || type == kStepClearFlag) {
        run.flags[flag] = type == kStepSetFlag;
        QmfLog(run.library, type == kStepSetFlag ? "Flag %d set to TRUE." : "Flag %d set to FALSE.", flag);
        return EQmfOutcome::kPassed;
    }
    QmfLog(run.library, "Testing flag %d. Result is %s", flag, run.flags[flag] ? "TRUE" : "FALSE");
    return run.flags[flag] ? EQmfOutcome::kPassed : EQmfOutcome::kFailed;
}

EQmfOutcome FileStep(SQmfRun& run, unsigned index) {
    const SQmfImage& image = run.image;
    const std::uint32_t entry = QmfFileEntry(run.header, index);
    const std::uint8_t type = image.U8(std::uint64_t{entry} + 1);
    QmfLog(run.library, "File entry: %d, File type: %d, Total size: %d", index, type,
           static_cast<int>(image.U32(std::uint64_t{entry} + 2)));
    QmfLog(run.library, "Description: %s", image.Text(image.U32(std::uint64_t{entry} + 6)).c_str());
    bool done = false;
    switch (type) {
    case kQmfFlashFile: done = FlashDownload(run.library, image, entry); break;
    case kQmfEepromFile: done = EepromDownload(run.library, image, entry); break;
    case kQmfTestCommandFile: done = TestCmd(run.library, image, entry); break;
    default:
        QmfLog(run.library, "Unknown file type %d in file entry %d", type, index);
        QmfShowMessage(5, nullptr);
        return EQmfOutcome::kError;
    }
    return done ? EQmfOutcome::kPassed : EQmfOutcome::kFailed;
}

EQmfOutcome UpgradeStep(SQmfRun& run, std::uint8_t type, std::uint8_t operand, unsigned index) {
    CQmfLib& library = run.library;
    switch (type) {
    case kStepTest: return RunPackageTest(run, operand, true);
    case kStepFile: return FileStep(run, operand);
    case kStepSetFlag:
    case kStepClearFlag:
    case kStepTestFlag: return FlagStep(run, type, operand);
    case kStepActivate: {
        const bool woke = WakeUp(library, run.mode);
        QmfLog(library, "Activate and get mode. Result=%s", woke ? "TRUE" : "FALSE");
        return woke ? EQmfOutcome::kPassed : EQmfOutcome::kFailed;
    }
    case kStepTestMode: {
        const bool same = operand == run.mode;
        QmfLog(library, "Testing mode against %d. Result=%s", operand, same ? "TRUE" : "FALSE");
        return same ? EQmfOutcome::kPassed : EQmfOutcome::kFailed;
    }
    case kStepReset: {
        QmfLog(library, "Reset");
        const std::int32_t result = SendReset(library);
        if (result == kQmfNoError)
            return EQmfOutcome::kPassed;
        QmfLog(library, "Error %d when sending a Reset", result);
        QmfShowMessage(9, nullptr, ErrorLine(result));
        return EQmfOutcome::kFailed;
    }
    case kStepDelay:
        QmfLog(library, "Delay %d ms", operand * 10);
        library.Sleep(operand * 10u);
        return EQmfOutcome::kPassed;
    default:
        QmfLog(library, "Sequence element %d has illegal SeqType (%d)!", index, type);
        return EQmfOutcome::kError;
    }
}

EQmfOutcome TestSequenceStep(SQmfRun& run, std::uint8_t type, std::uint8_t operand, unsigned index,
                             const std::string& modelText, std::int32_t firmwareVersion) {
    CQmfLib& library = run.library;
    switch (type) {
    case kStepTest: {
        const std::uint8_t testType = QmfTestType(run.image, run.header, operand);
        const std::uint32_t data = QmfTestData(run.image, run.header, operand);
        QmfLog(library, "Test entry %d: TestType=%d", operand + 1, testType);
        if (testType == kQmfCameraModelTest) {
            const std::string model = run.image.Text(run.image.U32(data));
            QmfLog(library, "Camera Model Test: ModelStr=%s", model.c_str());
            return TextEquals(model.c_str(), modelText.c_str()) ? EQmfOutcome::kPassed : EQmfOutcome::kFailed;
        }
        if (testType == kQmfFirmwareVersionTest) {
            QmfLog(library, "Firmware Version Test: CompValue=%08x, Filter=%08x, Comparator=%d", run.image.U32(data),
                   run.image.U32(std::uint64_t{data} + 4), run.image.U8(std::uint64_t{data} + 8));
            return CompareFiltered(run.image, data, library, static_cast<std::uint32_t>(firmwareVersion))
                       ? EQmfOutcome::kPassed
                       : EQmfOutcome::kFailed;
        }
        if (testType <= kQmfFirmwareVersionTest) {
            QmfLog(library, "Unsupported test type for \"Test sequence\", Index=%d, TestType=%d", index, testType);
        } else {
            QmfLog(library, "Unknown test type in test entry %d", operand + 1);
            QmfShowMessage(5, nullptr);
        }
        return EQmfOutcome::kError;
    }
    case kStepSetFlag:
    case kStepClearFlag:
    case kStepTestFlag: return FlagStep(run, type, operand);
    case kStepFile: QmfLog(library, "Files are not allowed in a \"Test sequence\""); return EQmfOutcome::kError;
    case kStepActivate:
        QmfLog(library, "Activate And Get Mode are not allowed in a \"Test sequence\"");
        return EQmfOutcome::kError;
    case kStepTestMode:
        QmfLog(library, "Test Mode are not allowed in a \"Test sequence\"");
        return EQmfOutcome::kError;
    case kStepReset: QmfLog(library, "Reset are not allowed in a \"Test sequence\""); return EQmfOutcome::kError;
    case kStepDelay: QmfLog(library, "Delay are not allowed in a \"Test sequence\""); return EQmfOutcome::kError;
    default:
        QmfLog(library, "Sequence element %d has illegal SeqType (%d)!", index, type);
        return EQmfOutcome::kError;
    }
}

// The table walk of both sequences. In the upgrade sequence an index above the step count
// ends the walk with the out-of-range message (an index equal to the count still runs the six
// bytes after the table); the test sequence does not check the index. An end marker (high
// byte 0xFF) or the step limit ends the walk with the low byte of the last index taken.
template <class Step>
int Walk(SQmfRun& run, unsigned start, bool testSequence, Step step) {
    CQmfLib& library = run.library;
    const unsigned count = QmfStepCount(run.image, run.header);
    unsigned index = start;
    run.flags.fill(false);
    for (unsigned steps = 0;;) {
        if (!testSequence && index > count) {
            QmfLog(library, "Sequence number ot out range: %d", index);
            QmfShowMessage(17, nullptr);
            break;
        }
        if (testSequence)
            QmfLog(library, "%s", "");
        QmfLog(library, "Executes sequence entry %d", index);
        const std::uint64_t at = StepAt(run, index);
        const std::uint8_t type = run.image.U8(at);
        const std::uint8_t operand = run.image.U8(at + 1);
        // A step outside the table was not checked with the package: one naming a test or
        // file the package lacks stops the walk before anything reads that entry.
        const char* problem = index < count ? nullptr : QmfStepProblem(run.image, run.header, type, operand);
        if (problem != nullptr)
            QmfLog(library, "Damaged package: %s", problem);
        const EQmfOutcome outcome = problem != nullptr ? EQmfOutcome::kError : step(type, operand, index);
        if (outcome == EQmfOutcome::kError) {
            QmfLog(library, "Error detected. Stopping sequence!");
            if (testSequence)
                QmfShowText("Internal error! (1008)");
            else
                QmfShowMessage(17, nullptr);
            break;
        }
        index = run.image.U16(at + (outcome == EQmfOutcome::kPassed ? 2 : 4));
        if ((index >> 8) == 0xFF || ++steps >= kQmfMaxSteps)
            break;
    }
    const int result = static_cast<int>(index & 0xFF);
    QmfLog(library, "Sequence exited with return value %d", result);
    return result;
}

} // namespace

EQmfOutcome RunPackageTest(SQmfRun& run, unsigned index, bool sequence) {
    CQmfLib& library = run.library;
    SQmfImage& image = run.image;
    const std::uint8_t type = QmfTestType(image, run.header, index);
    const std::uint32_t data = QmfTestData(image, run.header, index);
    QmfLog(library, "Test entry %d: TestType=%d", index + 1, type);
    bool passed = false;
    switch (type) {
    case kQmfModTest:
        QmfLog(library, "ModTest Test: TestCmd: %02x", image.U8(std::uint64_t{data} + 1));
        passed = ModTestTest(library, image, data, image.Text(image.U32(std::uint64_t{data} + 15)));
        break;
    case kQmfSerialNumberTest:
        QmfLog(library, "Serial Number Test: Serial number: %s", image.Text(image.U32(data)).c_str());
        passed = SerialNumberTest(library, image, data, image.U32(data), image.Text(image.U32(std::uint64_t{data} + 5)));
        break;
    case kQmfAttachedModuleTest:
        QmfLog(library, "Attached Module Test: CompValue: %02x, Filter: %02x", image.U8(data),
               image.U8(std::uint64_t{data} + 1));
        if (run.mode != kQmfModeNormal) {
            QmfLog(library, "Not possible to perform Attached Module Test when camera mode is not Normal!");
            passed = true;
        } else {
            passed = AttachedModuleTest(library, image, data, image.Text(image.U32(std::uint64_t{data} + 3)));
        }
        break;
    case kQmfInfoMessageTest: {
        const std::string text = image.Text(image.U32(data));
        QmfLog(library, "Info Message Test: %s", text.c_str());
        passed = InfoMessage(text);
        break;
    }
    case kQmfQuestionMessageTest:
        if (sequence) {
            const std::string text = image.Text(image.U32(data));
            QmfLog(library, "Question Message Test: %s", text.c_str());
            passed = AskQuestion(text);
            break;
        }
        [[fallthrough]];
    case kQmfEepromReadoutTest:
        if (sequence) {
            QmfLog(library, "Eeprom Readout Test: Addr=%08x, Size=%08x", image.U32(std::uint64_t{data} + 1),
                   image.U32(std::uint64_t{data} + 5));
            passed = EepromReadoutTest(library, image, data, run.header.fileList);
            break;
        }
        [[fallthrough]];
    default:
        if (sequence && (type == kQmfCameraModelTest || type == kQmfFirmwareVersionTest))
            QmfLog(library, "Unsupported test type for \"Upgrade sequence\", Index=%d, TestType=%d", index, type);
        else
            QmfLog(library, "Unknown test type %d in test entry %d", type, index + 1);
        QmfShowMessage(5, nullptr);
        return EQmfOutcome::kError;
    }
    return passed ? EQmfOutcome::kPassed : EQmfOutcome::kFailed;
}

int RunUpgradeSequence(SQmfRun& run) {
    return Walk(run, run.header.upgradeStart, false,
                [&run](std::uint8_t type, std::uint8_t operand, unsigned index) {
                    return UpgradeStep(run, type, operand, index);
                });
}

int RunTestSequence(SQmfRun& run, const std::string& modelText, std::int32_t firmwareVersion) {
    return Walk(run, run.header.testStart, true,
                [&](std::uint8_t type, std::uint8_t operand, unsigned index) {
                    return TestSequenceStep(run, type, operand, index, modelText, firmwareVersion);
                });
}
