// CLcacLensData: the working record of one lens selection. It carries nothing of its own; the
// lens information makes one before it runs the selection of the lateral chromatic
// aberration coefficients and destroys it afterwards, which releases only the object.
#pragma once

class CLcacLensData {
public:
    CLcacLensData() = default;
    CLcacLensData(const CLcacLensData&) = delete;
    CLcacLensData& operator=(const CLcacLensData&) = delete;
    virtual ~CLcacLensData();
};
