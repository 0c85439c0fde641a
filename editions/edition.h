// The eight discipline editions and the label of the edition this program
// was built for. Program code is compiled with a GBK execution character set,
// so these literals are GBK texts.
#pragma once

namespace edition {

enum Discipline {
  kArchitecture = 0,  // 建筑
  kStructure,         // 结构
  kPlumbing,          // 给排水
  kHvac,              // 暖通空调
  kPower,             // 动力
  kElectrical,        // 电气
  kLowVoltage,        // 弱电
  kUrbanRoads,        // 城市道路
  kDisciplineCount
};

inline const char* const kLabels[kDisciplineCount] = {
    "建筑", "结构", "给排水", "暖通空调", "动力", "电气", "弱电", "城市道路",
};

// QUILLET_EDITION is set per program target by the build (the build switch).
#ifndef QUILLET_EDITION
#define QUILLET_EDITION 0
#endif

inline const char* BuildLabel() { return kLabels[QUILLET_EDITION]; }

}  // namespace edition
