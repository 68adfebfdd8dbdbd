// The floor of every program run: a C++ program that does nothing, linked as the programs are.
int main() {
    return 0;
}
