// Key names of the streamed batch records: a batch item writes, after "streamableVersion",
// its source file, then the correction record and the image description it has; the batch
// list writes its items as one array.
#pragma once

inline constexpr char kBatchListKey[] = "BatchList";
inline constexpr char kFileSpecificationKey[] = "FileSpecification";
inline constexpr char kImageCorrectionKey[] = "ImageCorrection";
inline constexpr char kImageDescriptionKey[] = "ImageDescription";
