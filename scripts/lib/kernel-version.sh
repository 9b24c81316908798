# The kernel versions a run can take, one definition file each in
# kernel/versions/ (named by the version, e.g. 6.12); sourced by the VM and
# verify pipelines. Defines functions and nothing else.
#
#   kernelVersions              prints the supported versions, one a line,
#                               in version order
#   loadKernelVersion VERSION   sets kernelVersion and the definition's
#                               variables (kernelReferencePatch and
#                               kernelConfigFragment as absolute paths);
#                               on an unknown version or a broken definition
#                               returns 1 with the reason in
#                               kernelVersionProblem
#   kernelConfigKey FRAGMENT    prints a key of the fragment's content: two
#                               configurations never share a build folder
#   kernelDefaultVersion        6.1

kernelVersionsFolder=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../kernel" && pwd)/versions
kernelDefaultVersion=6.1

kernelVersions() {
    local file
    for file in "$kernelVersionsFolder"/*; do
        [ -f "$file" ] && basename "$file"
    done | sort -t. -k1,1n -k2,2n
}

loadKernelVersion() { # loadKernelVersion VERSION
    local version=$1 name supported
    kernelVersionProblem=
    supported=$(kernelVersions | paste -sd' ')
    supported=${supported// /, }
    if ! [[ "$version" =~ ^[0-9]{1,2}\.[0-9]{1,3}$ ]] || [ ! -f "$kernelVersionsFolder/$version" ]; then
        kernelVersionProblem="unknown kernel version '$version'; supported: $supported"
        return 1
    fi
    kernelSourcePackage= kernelTarball= kernelTopFolder= kernelReferencePatch= kernelConfigFragment=
    kernelSyscallTable= kernelImageTarget= kernelBootParameters= kernelMakeExtras=()
    # shellcheck source=/dev/null
    . "$kernelVersionsFolder/$version"
    for name in kernelSourcePackage kernelTarball kernelTopFolder kernelReferencePatch \
        kernelConfigFragment kernelSyscallTable kernelImageTarget; do
        if [ -z "${!name}" ]; then
            kernelVersionProblem="kernel/versions/$version sets no $name"
            return 1
        fi
    done
    kernelVersion=$version
    kernelReferencePatch=${kernelVersionsFolder%/versions}/$kernelReferencePatch
    kernelConfigFragment=${kernelVersionsFolder%/versions}/$kernelConfigFragment
}

kernelConfigKey() { # kernelConfigKey FRAGMENT
    sha256sum <"$1" | cut -c1-16
}
