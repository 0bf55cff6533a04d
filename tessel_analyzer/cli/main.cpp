#include <iostream>

int main() {
    std::cerr << "tessel-query: 尚未实现\n";
    return 2;
}
