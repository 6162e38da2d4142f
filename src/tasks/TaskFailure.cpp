#include "tasks/TaskFailure.h"

#include <exception>
#include <stdexcept>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "platform/FrameworkException.h"
#include "platform/WorkerThread.h"

namespace {

const char* const kOutOfMemoryText = "Out of memory !. You should properly quit Vantrel asap.";
const char* const kFileFailureText = "A file read/write operation failed!.";
const char* const kUnknownText = "Failure: caught an unknown exception.";

} // namespace

std::string CTaskFailure::GetStatusText() const {
    if (!fDescription.empty())
        return fDescription;
    switch (fKind) {
    case eTaskFailureFile:
        return WideToUtf8String(LoadResourceText(kFileFailureText, 41789));
    case eTaskFailureMemory:
    case eTaskFailureFramework:
        return WideToUtf8String(LoadResourceText(kOutOfMemoryText, 41787));
    default:
        return WideToUtf8String(LoadResourceText(kUnknownText, 41788));
    }
}

CTaskFailure DescribeCurrentException() {
    CTaskFailure failure;
    try {
        throw;
    } catch (const CWorkerThreadEnd&) {
        throw;
    } catch (const CMemoryException& exception) {
        failure = {eTaskFailureMemory, exception.GetDescription()};
    } catch (const CFileException& exception) {
        failure = {eTaskFailureFile, exception.GetDescription()};
    } catch (const CFrameworkException& exception) {
        failure = {eTaskFailureFramework, exception.GetDescription()};
    } catch (const std::exception& exception) {
        failure = {eTaskFailureStandard, exception.what() ? exception.what() : ""};
    } catch (...) {
        failure = {eTaskFailureUnknown, {}};
    }
    return failure;
}

void ShowTaskFailure(const CTaskFailure& failure, const char* sourceFile, int standardLine, int unknownLine) {
    switch (failure.fKind) {
    case eTaskFailureMemory:
    case eTaskFailureFramework:
        // A framework exception with a report of its own shows that report instead.
        if (!failure.fDescription.empty())
            AppMessageBox(Utf8StringToWide(failure.fDescription), MB_OK, 0, -1);
        else
            ReportOutOfMemory();
        break;
    case eTaskFailureFile:
        if (!failure.fDescription.empty())
            AppMessageBox(Utf8StringToWide(failure.fDescription), MB_OK, 0, -1);
        else
            ReportFileFailure();
        break;
    case eTaskFailureStandard:
        ReportException(std::runtime_error(failure.fDescription), sourceFile, standardLine);
        break;
    case eTaskFailureUnknown:
        ReportUnknownException(sourceFile, unknownLine);
        break;
    }
}
