;redcode-94
;name Stand by Me
;strategy an imp whose name holds " by ", as pMARS also puts between name and author
;assert 1
        mov.i   $0, $1
        end
