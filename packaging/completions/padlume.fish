# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for padlume

# The controllers as padlume numbers them (1, 2, ...) and their usbfs nodes,
# read from sysfs: asking padlume itself would open the devices.
function __padlume_devices
    set -l root /sys
    set -q __padlume_sysfs; and set root $__padlume_sysfs
    set -l n 0
    for dir in $root/bus/usb/devices/*
        set -l vendor (string lower -- (cat $dir/idVendor 2>/dev/null))
        set -l product (string lower -- (cat $dir/idProduct 2>/dev/null))
        test "$vendor" = 1532 -a "$product" = 0a2e; or continue
        set n (math $n + 1)
        printf '%s\tcontroller %s\n' $n $n
        set -l bus (cat $dir/busnum 2>/dev/null)
        set -l dev (cat $dir/devnum 2>/dev/null)
        if string match -qr '^[0-9]+$' -- "$bus"; and string match -qr '^[0-9]+$' -- "$dev"
            printf '/dev/bus/usb/%03d/%03d\tcontroller %s\n' (math $bus) (math $dev) $n
        end
    end
end

# The USB paths of the connected controllers (1-2, 3-1.4, ...), from sysfs.
function __padlume_usb_paths
    set -l root /sys
    set -q __padlume_sysfs; and set root $__padlume_sysfs
    for dir in $root/bus/usb/devices/*
        set -l vendor (string lower -- (cat $dir/idVendor 2>/dev/null))
        set -l product (string lower -- (cat $dir/idProduct 2>/dev/null))
        test "$vendor" = 1532 -a "$product" = 0a2e; or continue
        printf '%s\tUSB path\n' (path basename -- $dir)
    end
end

# The named colours of CSS Color Module Level 4, which rgb takes as colours.
function __padlume_colours
    printf '%s\n' aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue \
        blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk \
        crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki \
        darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen \
        darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue \
        dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro \
        ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo \
        ivory khaki lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan \
        lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen \
        lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen \
        linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple \
        mediumseagreen mediumslateblue mediumspringgreen mediumturquoise mediumvioletred \
        midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab \
        orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip \
        peachpuff peru pink plum powderblue purple rebeccapurple red rosybrown royalblue \
        saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue slateblue \
        slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet \
        wheat white whitesmoke yellow yellowgreen
end

# Prints the command word, the number of operands and the lower-cased rgb
# mode, for the words before the cursor. Options may stand anywhere.
function __padlume_state
    set -l words (commandline -opc)
    set -e words[1]
    set -l command ''
    set -l mode ''
    set -l operands 0
    set -l dashdash 0
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
            continue
        end
        if test $dashdash = 0
            switch $word
                case --
                    set dashdash 1
                    continue
                case --device --usb-path --timeout --led --varstore
                    set skip 1
                    continue
                case '-*'
                    continue
            end
        end
        if test -z "$command" -a $operands = 0 -a $dashdash = 0
            set command $word
        else
            set operands (math $operands + 1)
            test $operands = 1; and set mode (string lower -- $word)
        end
    end
    echo $command
    echo $operands
    echo $mode
    echo $dashdash
end

function __padlume_wants_command
    set -l state (__padlume_state)
    test -z "$state[1]" -a "$state[4]" = 0
end

function __padlume_wants_mode
    set -l state (__padlume_state)
    test "$state[1]" = rgb -a "$state[2]" = 0
end

# The mode counts as the first operand: static takes one colour after it,
# breathe and segments two.
function __padlume_wants_colour
    set -l state (__padlume_state)
    test "$state[1]" = rgb; or return 1
    switch "$state[3]"
        case static
            test "$state[2]" = 1
        case breathe breathing segments
            test "$state[2]" = 1 -o "$state[2]" = 2
        case '*'
            return 1
    end
end

function __padlume_wants_profile
    set -l state (__padlume_state)
    test "$state[1]" = apply -a "$state[2]" = 0
end

function __padlume_no_command
    set -l state (__padlume_state)
    test -z "$state[1]"; or test "$state[1]" = help
end

function __padlume_wants_help_topic
    set -l state (__padlume_state)
    test "$state[1]" = help -a "$state[2]" = 0
end

# Every command but list chooses controllers.
function __padlume_selects
    set -l state (__padlume_state)
    test "$state[1]" != list
end

# Before the command word, any command's options may come.
function __padlume_writes
    set -l state (__padlume_state)
    contains -- "$state[1]" '' help rgb brightness raw apply
end

function __padlume_takes_led
    set -l state (__padlume_state)
    contains -- "$state[1]" '' help brightness; or test "$state[1]" = rgb -a "$state[3]" != segments
end

complete -c padlume -f

complete -c padlume -n __padlume_wants_command -a rgb -d 'Change the Chroma RGB lighting'
complete -c padlume -n __padlume_wants_command -a brightness -d 'Change the Chroma brightness level'
complete -c padlume -n __padlume_wants_command -a raw -d 'Send a raw 0x0f vendor command'
complete -c padlume -n __padlume_wants_command -a apply -d 'Apply a profile of rgb, brightness and raw lines'
complete -c padlume -n '__padlume_wants_profile' -F
complete -c padlume -n __padlume_wants_command -a list -d 'List the connected controllers without opening them'
complete -c padlume -n __padlume_wants_command -a help -d 'Show the help of a command'

complete -c padlume -n __padlume_wants_help_topic -a 'rgb brightness raw list apply'

complete -c padlume -n __padlume_wants_mode -a static -d 'Set both light strips to one solid colour'
complete -c padlume -n __padlume_wants_mode -a segments -d 'Set left and right strips independently'
complete -c padlume -n __padlume_wants_mode -a breathe -d 'Set 1-colour or 2-colour breathing'
complete -c padlume -n __padlume_wants_mode -a spectrum -d 'Enable full-spectrum colour cycling'
complete -c padlume -n __padlume_wants_mode -a off -d 'Turn Chroma lighting off'
complete -c padlume -n __padlume_wants_colour -a '(__padlume_colours)' -d 'Colour name'

complete -c padlume -n __padlume_selects -l device -x -a '(__padlume_devices)' -d 'Select device N or a /dev/bus/usb path'
complete -c padlume -n __padlume_selects -l usb-path -x -a '(__padlume_usb_paths)' -d 'Select the controller at USB port PATH'
complete -c padlume -n __padlume_selects -l timeout -x -a '250ms 500ms 1s 2s 5s' -d 'USB transfer timeout (default: 1s)'
complete -c padlume -n __padlume_selects -l dry-run -d 'Print encoded 64-byte frames without USB access'
complete -c padlume -n __padlume_selects -l keep-detached -d 'Leave xpad detached on exit'
complete -c padlume -n __padlume_selects -l verbose -d 'Log raw USB TX/RX frames to stderr'
complete -c padlume -n __padlume_writes -l all -d 'Apply to every controller'
complete -c padlume -l json -d 'Print one JSON document instead of text'
complete -c padlume -n __padlume_no_command -l version -d 'Show version without device access'
complete -c padlume -s h -l help -d 'Show help without device access'
complete -c padlume -n __padlume_takes_led -l led -x -d 'LED zone ID byte'
complete -c padlume -n __padlume_takes_led -l varstore -x -d 'Storage or profile byte'
