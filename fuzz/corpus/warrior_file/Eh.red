;Kestrune Warrior
;name EhEh
;assert 1
sub.ba > 2   , { 5289
jmz.b  @ 17  , > 7407
cmp.i  # 3097, } 4   
slt.a  # 12  , } 2424
jmp.x  * 2374, > 18  
sne.x  { 1864, > 5736
cmp.ab < 18  , * 4648
djn.ab < 867 , $ 781 
sub.b  # 2221, }-2   
add.x  @ 7645, < 323 
add.b  #-9   , * 4   
dat.ba } 4871, { 9   
add.a  @-9   , < 5072
jmp.b  * 7224, @ 2531
dat.ab { 3525, < 1304
add.i  * 3672, } 5164
add.x  <-16  , } 8   
sne.a  } 184 , { 7   
jmn.f  # 4990, < 666 
jmp.b  @ 3580, @ 30  
cmp.f  { 2194, @-9   
spl.i  * 548 , > 1536
jmn.b  $ 1782, * 5594
mov.b  *-11  , # 5363
jmz.x  > 2217, < 2497
end
