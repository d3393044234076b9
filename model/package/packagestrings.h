#pragma once

// String-table ids of the package's messages (resources/strings/package.txt).
constexpr int kIdsPackageLoadFailed = 2005;      // "%1" the path
constexpr int kIdsPackageNamespaceFailed = 4201; // "%1" the declaration text
constexpr int kIdsPackageNoMetaParent = 4202;    // "%1" the meta name
