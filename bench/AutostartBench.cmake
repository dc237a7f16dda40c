# SPDX-License-Identifier: MIT
# The baseline program of bench/autostart_bench.py (run by scripts/bench): a
# plain write of a login item list and of one desktop entry.
add_executable(plain_login_item_writer ${CMAKE_CURRENT_LIST_DIR}/plain_login_item_writer.cpp)
