#include "platform/pdf/TextShaper.h"

#include <algorithm>

namespace qm::pdf {

std::vector<int> ReorderByLevels(const std::vector<int>& p_levels) {
    std::vector<int> order(p_levels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    if (p_levels.empty()) return order;
    const int highest = *std::max_element(p_levels.begin(), p_levels.end());
    int lowestOdd = highest + 1;
    for (const int level : p_levels)
        if (level % 2 == 1) lowestOdd = std::min(lowestOdd, level);
    for (int level = highest; level >= lowestOdd; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (p_levels[size_t(order[i])] < level) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < order.size() && p_levels[size_t(order[end])] >= level) ++end;
            std::reverse(order.begin() + long(i), order.begin() + long(end));
            i = end;
        }
    }
    return order;
}

std::vector<int> TextShaper::VisualOrder(const std::vector<int>& p_levels) {
    return ReorderByLevels(p_levels);
}

}  // namespace qm::pdf
