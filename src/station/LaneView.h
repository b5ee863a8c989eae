#pragma once

#include <QString>

namespace st {

// What the window shows of one lane.
struct LaneView {
    QString caption;    // "进厂过磅" / "出厂过磅"
    QString plate;      // plate entry field (edt_carNo_input / edt_carNo_output)
    QString recognisedPlate; // last plate a camera reported (edt_inputPlate / edt_outputPlate)
    QString status;     // lane status text (lbl_inputPlate / lbl_outputPlate)
    QString idCard;     // ID-card field
    QString weights[3]; // current, previous and older reading
    bool stable = false; // the weight is steady (Shape1 / Shape2 lime)
    QString lastWeight;
};

} // namespace st
