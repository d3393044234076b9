#pragma once

// Position codes of every move through the spine, a SMIL file, the levels and the lists. Level moves also
// take kPosDeeper and kPosHigher.
constexpr int kPosCurrent = 13;
constexpr int kPosFirst = 14;
constexpr int kPosPrior = 15;
constexpr int kPosNext = 16;
constexpr int kPosLast = 17;
constexpr int kPosDeeper = 18;
constexpr int kPosHigher = 19;
