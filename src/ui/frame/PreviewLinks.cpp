#include "ui/frame/PreviewLinks.h"

#include <stdexcept>

void ICaptureFlowLink::PreprocessFile(const std::string&) {
    throw std::runtime_error("CCaptureFlow::PreprocessFile is deprecated!");
}
