// What nearly every test file includes, precompiled once a tree (kn_test_pch in
// tests/CMakeLists.txt): parsing GoogleTest, GoogleMock and <windows.h> again for each test file
// cost more than compiling the test itself.
#pragma once

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
