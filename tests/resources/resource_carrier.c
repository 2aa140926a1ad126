/* A Windows program that exists only to carry the client's resources, so that
   they can be checked in a Linux build without building the Windows client. */
int main(void) { return 0; }
