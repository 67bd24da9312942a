# Package lists for the scripts in this folder.
build_packages=(cmake make g++ qt6-base-dev qt6-qpa-plugins libxcb1-dev)
test_packages=(xvfb openbox icewm xdotool imagemagick x11-utils python3)
