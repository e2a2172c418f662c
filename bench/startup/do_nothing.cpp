// The yardstick of the start-up benchmark: a C++ program that does nothing.
#include <string>

int main(int argc, char **) {
  return static_cast<int>(std::string(static_cast<std::size_t>(argc), 'x').size()) - argc;
}
