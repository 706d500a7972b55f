#pragma once
// Registers the page command `cat_fish_contact` with the dispatcher.

#include <memory>

#include "desktop/cat_fish.h"

namespace zephlin {
namespace commands {
class Dispatcher;
}

void register_cat_fish_contact(commands::Dispatcher& dispatcher, std::shared_ptr<CatFishLinks> links);

}  // namespace zephlin
